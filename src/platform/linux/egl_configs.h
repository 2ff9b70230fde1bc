// EGL configurations as pixel formats, for the drivers that draw through EGL
// (off-screen and Wayland).
#pragma once

#include <EGL/egl.h>

#include "platform/linux/win32.h"

namespace layer {

// The configs of the surface type (EGL_PBUFFER_BIT, EGL_WINDOW_BIT) that
// OpenGL draws to with 8 bits for each of red, green and blue, alpha 0 or 8,
// and no multisampling (which a pixel format descriptor cannot describe):
// at most capacity, in EGL's own sort order, which is the same on every run.
// False after fail() when there is none; surfaceName ("pbuffers") names the
// surface type in that text.
bool collectEglConfigs(EGLDisplay display, EGLint surfaceType, const char* surfaceName,
                       EGLConfig* configs, int capacity, int* count);

// The config in Win32 terms. Its surfaces have a back buffer, which GL_BACK
// selects and SwapBuffers presents: double-buffered.
void describeEglConfig(EGLDisplay display, EGLConfig config, PIXELFORMATDESCRIPTOR* descriptor);

// Sets the swap interval of the current window surface, made with config:
// true only when EGL took the interval as asked. EGL clamps it silently to
// the config's range, which Mesa derives from vblank_mode.
bool setEglSwapInterval(EGLDisplay display, EGLConfig config, int interval);

// eglGetProcAddress, as a driver's procAddress.
void* eglProcAddress(const char* name);

// Fails the call with the EGL call's name and EGL's error code.
void failEgl(const char* call);

}  // namespace layer
