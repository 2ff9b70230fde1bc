#pragma once

// The centre sphere and the three rings, from the current AnimationState.
void drawSphereField();
// Twenty spheres turned by angle at the given depth; pops the matrix that
// the caller pushed right before the call.
void drawSphereRing(float angle, float depth);
// Current colour and front ambient/diffuse material for a hue phase in 0..1.
void applyHueColor(double phase);
// One sphere at the current origin, from the display list or gluSphere.
void drawSphere();
// The narrowed colour of a hue phase, as applyHueColor sets it.
void hueColor(double phase, float rgb[3]);
// Where sphere index (0 to 19) of a ring stands before the ring's turn.
void ringSpherePlace(int index, float* x, float* y);
// The rings' distances from the viewer, nearest first.
constexpr float kRingDepths[3] = {10.0f, 17.0f, 29.0f};
