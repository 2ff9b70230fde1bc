#pragma once

#include "platform/platform.h"

// Draws the whole scene for one eye into buffer (GL_BACK, GL_BACK_LEFT or
// GL_BACK_RIGHT) and leaves the plain frustum on the projection matrix.
void drawEyeView(GLenum buffer);
