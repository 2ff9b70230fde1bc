// OpenGL's error flags, read and cleared by every part that checks them.
#pragma once

// Reads and clears OpenGL's error flags: true when one of them was
// GL_OUT_OF_MEMORY.
bool clearGlErrors();

// Reads and clears OpenGL's error flags. When one of them is
// GL_OUT_OF_MEMORY the scene may be incomplete: says so on standard error,
// naming when it was seen, and gives true. Other errors are expected (the
// missing right back buffer when stereo falls back, say) and dropped.
bool reportOutOfMemory(const char* when);
