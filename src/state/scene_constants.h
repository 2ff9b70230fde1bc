// The scene's shape, read by the scene itself, the polygon count of the
// option scan and the results file.
#pragma once

// Every sphere has this radius, in the display list and in immediate mode.
constexpr double kSphereRadius = 1.3;
constexpr int kSpheresPerRing = 20;
constexpr int kRingCount = 3;
// One centre sphere and three rings of twenty.
constexpr int kSphereCount = 1 + kRingCount * kSpheresPerRing;
static_assert(kSphereCount == 61, "the polygon count of -p is worked out for 61 spheres");

// gluSphere draws at most this many slices and stacks, whatever it is asked
// for: -p above 61 x 239 x 239 polygons draws this scene.
constexpr int kGluMostSlices = 239;

// The slices (or stacks) that gluSphere draws when asked for slices.
constexpr int slicesDrawn(int slices) {
    return slices < kGluMostSlices ? slices : kGluMostSlices;
}
