// The X11 driver's OpenGL through GLX: the pixel formats (the FBConfigs
// that draw RGBA to a window), the extensions' entry points, the contexts,
// the swap interval, the font lists of the server's font and GLX's part of
// the description. The connection, its error traps and the windows are
// x11_driver.cpp's; these calls reach them through x11_connection.h.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/layer.h"

namespace layer {

struct GlxContext : DriverContext {
    bool inUse;
    GLXContext context;
    int format;
};

// At connect: everything of an earlier connection forgotten, then the
// extensions' entry points and the formats, each step only while the
// connection holds.
void loadGlx();
// At disconnect: no context current and each one destroyed while the
// display still stands; the tables cleared in any case.
void unloadGlx();

int glxFormatCount();
void describeGlxFormat(int format, PIXELFORMATDESCRIPTOR* descriptor);
// The X visual of a format, for the window GLX draws into; null after
// fail(). The caller frees it with XFree.
XVisualInfo* glxFormatVisual(int format);

// A compatibility-profile context for the format (direct, else indirect).
// Null after fail().
GlxContext* createGlxContext(int format);
// Binds the context to drawable; 0 and null release. False after fail().
bool makeGlxCurrent(Window drawable, GlxContext* context);
void deleteGlxContext(GlxContext* context);
// Sets swapIntervalChoice on drawable through the first swap control GLX
// has, and notes whether the drawable took it.
void applyGlxSwapInterval(Window drawable);
void swapGlxBuffers(Window drawable);
// Font lists of the server's core font in the current context. False
// after fail().
bool useGlxFontBitmaps(DWORD first, DWORD count, DWORD listBase);
void* glxProcAddress(const char* name);

// GLX's part of the description: the server's GLX version and vendor, and
// the swap control that set the last interval (null: none could).
void glxServerVersion(int* major, int* minor, const char** vendor);
const char* glxSwapControl();
bool glxSwapIntervalSet();

}  // namespace layer
