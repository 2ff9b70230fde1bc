// The one header through which the program reaches the window system,
// OpenGL and GLU. On Windows these are the system's own; elsewhere the
// project's Win32 subset (platform/linux/) stands in for <windows.h>.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <GL/gl.h>
#include <GL/glu.h>
#else
#include "platform/linux/win32.h"
#include <GL/gl.h>
#include <GL/glu.h>
#endif
