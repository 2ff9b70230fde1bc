#pragma once

#include "platform/platform.h"

// One-time GL set-up on the first frame, with the font lists of the device
// context's font: 0 when done, -1 without a quadric or when OpenGL had no
// memory for the sphere.
int setupScene(HDC deviceContext);
// At a run's stop: gives the quadric back, if there is one.
void releaseSceneQuadric();
