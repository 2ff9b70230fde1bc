#pragma once

// One-time GL set-up on the first frame: 0 when done, -1 without a quadric
// or when OpenGL had no memory for the sphere.
int setupScene();
