// The one header through which the program reaches the window system,
// OpenGL and GLU. On Windows these are the system's own; elsewhere the
// project's Win32 subset (platform/linux/) stands in for <windows.h>.
#pragma once

// The Win32 declarations come first: Windows' GL headers need them.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/linux/win32.h"
#endif

#include <GL/gl.h>
#include <GL/glu.h>
