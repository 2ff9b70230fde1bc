// The OpenGL contexts of the drivers that draw through EGL (off-screen and
// Wayland): created for a config, made current on a surface, deleted, the
// glyph lists of the layer's own font, and the display's EGL line for
// --info. Each driver keeps one EglContexts; its windows and surfaces stay
// its own.
#pragma once

#include <EGL/egl.h>
#include <stddef.h>

#include "platform/linux/layer.h"

namespace layer {

constexpr int kMaxEglContexts = 16;

struct EglContext : DriverContext {
    bool inUse;
    EGLContext context;
};

struct EglContexts {
    EglContext records[kMaxEglContexts];
    EglContext* current;  // null while none is current
};

// A compatibility-profile context for config. Null after fail().
EglContext* createEglContext(EGLDisplay display, EglContexts* contexts, EGLConfig config);
// Makes context current on surface (for drawing and reading). False after
// fail(), with the context current before still current.
bool makeEglCurrent(EGLDisplay display, EglContexts* contexts, EGLSurface surface,
                    EglContext* context);
// Leaves no context current. False after fail().
bool releaseEglCurrent(EGLDisplay display, EglContexts* contexts);
// Releases the context when it is current, destroys it and frees its
// record. With EGL_NO_DISPLAY (a lost connection) it only frees the record.
void deleteEglContext(EGLDisplay display, EglContexts* contexts, EglContext* context);
// Every context deleted, at disconnect.
void deleteEglContexts(EGLDisplay display, EglContexts* contexts);

// wglUseFontBitmapsA for these drivers: the layer's own font, compiled in
// the current context.
bool useEglFontBitmaps(DriverWindow* window, DWORD first, DWORD count, DWORD listBase);

// Appends "EGL 1.5 (Mesa Project)" for the display to text (size bytes in
// all), for the driver's connection line.
void appendEglDescription(EGLDisplay display, char* text, size_t size);

}  // namespace layer
