#pragma once

// One-time GL set-up on the first frame: 0 when done, -1 without a quadric
// or when OpenGL had no memory for the sphere.
int setupScene();

// Reads and clears OpenGL's error flags: true when one of them was
// GL_OUT_OF_MEMORY.
bool clearGlErrors();

// Reads and clears OpenGL's error flags. When one of them is
// GL_OUT_OF_MEMORY the scene may be incomplete: says so on standard error,
// naming when it was seen, and gives true. Other errors are expected (the
// missing right back buffer when stereo falls back, say) and dropped.
bool reportOutOfMemory(const char* when);
