// What a picture of the scene must show at chosen pixels, worked out from
// the scene's own parameters (positions, light, material, projection) by
// the fixed-function lighting and projection equations, without drawing.
#pragma once

#include <stddef.h>

#include "scene/scene_state.h"

// The view to expect: the client size, the tessellation, the lighting mode,
// the animation state drawn, and a rectangle (window pixels, from the
// bottom left, ends excluded) that the status text may cover.
struct PictureView {
    int width;
    int height;
    int slices;
    int stacks;
    int lowColor;
    AnimationStateRecord state;
    int textLeft, textBottom, textRight, textTop;
};

enum class ProbeKind { sphereCentre, background };

// One pixel and the range each 8-bit channel must fall in.
struct PictureProbe {
    ProbeKind kind;
    int sphere;  // 0: the centre sphere; 1 + 20 * ring + index for ring spheres
    int x;       // window pixel, from the left
    int y;       // from the bottom
    int low[3];
    int high[3];
};

// Both probes for each sphere whose pixels are unambiguous at this size and
// tessellation: its visible centre, lit, and a background pixel just outside
// its silhouette. Returns the number written, at most capacity.
int expectPicture(const PictureView& view, PictureProbe* probes, int capacity);

// "the centre sphere", "sphere 5 of ring 1".
void describeSphere(int sphere, char* text, size_t size);

// Where the status text's first glyph starts: 2.5 % of the client size in
// from the lower-left corner.
void statusTextOrigin(int width, int height, double* x, double* y);
