#include "gl/gl_errors.h"

#include <stdio.h>

#include "platform/platform.h"

bool clearGlErrors() {
    bool outOfMemory = false;
    // Each call clears one flag; the bound keeps a context that keeps
    // reporting (a lost one) from holding the run here.
    for (int i = 0; i < 32; ++i) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) {
            break;
        }
        if (error == GL_OUT_OF_MEMORY) {
            outOfMemory = true;
        }
    }
    return outOfMemory;
}

bool reportOutOfMemory(const char* when) {
    const bool outOfMemory = clearGlErrors();
    if (outOfMemory) {
        fprintf(stderr, "ERROR: OpenGL ran out of memory %s (GL_OUT_OF_MEMORY)\n", when);
    }
    return outOfMemory;
}
