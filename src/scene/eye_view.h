#pragma once

#include "platform/platform.h"

// The client area's sides each divided by the shorter one, in single
// precision: the shorter side's factor is exactly 1.
void computeAspectFactors(int clientWidth, int clientHeight, GLfloat* aspectX, GLfloat* aspectY);

// Draws the whole scene for one eye into buffer (GL_BACK, GL_BACK_LEFT or
// GL_BACK_RIGHT) of a client area of that size, and leaves the plain
// frustum on the projection matrix.
void drawEyeView(GLenum buffer, int clientWidth, int clientHeight);
