// The off-screen driver: no window system at all. Each window is a record
// with a client size; its drawable is an EGL pbuffer of that size on Mesa's
// surfaceless platform, so OpenGL runs for real (llvmpipe) without an X
// server. There is never any input; the screen is a fixed 1920 x 1080.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/linux/bitmap_font.h"
#include "platform/linux/layer.h"

namespace layer {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kMaxFormats = 32;
constexpr int kMaxWindows = 16;
constexpr int kMaxContexts = 16;

struct NativeWindow {
    bool used;
    HWND window;
    int width;
    int height;
    int format;  // 0 until setFormat
    EGLSurface surface;
};

struct NativeContext {
    bool used;
    int format;
    EGLContext context;
};

namespace {

struct OffscreenState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig configs[kMaxFormats] = {};
    int configCount = 0;
    bool noticePrinted = false;
    NativeWindow windows[kMaxWindows] = {};
    NativeContext contexts[kMaxContexts] = {};
    NativeWindow* currentWindow = nullptr;
    NativeContext* currentContext = nullptr;
    bool swapIntervalTried = false;
    bool swapIntervalSet = false;  // eglSwapInterval took the chosen interval
};

OffscreenState state;

void failEgl(const char* call) {
    fail(ERROR_LAYER_WINDOW_SYSTEM, "%s failed: EGL error 0x%x", call, (unsigned)eglGetError());
}

EGLint configAttribute(int format, EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(state.display, state.configs[format - 1], attribute, &value);
    return value;
}

// The formats a window can have: pbuffer-capable OpenGL configs, 8 bits
// for each of red, green and blue, alpha 0 or 8, no multisampling (which a
// pixel format descriptor cannot describe). Kept in EGL's own sort order,
// which is the same on every run.
bool collectConfigs() {
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_COLOR_BUFFER_TYPE,
                             EGL_RGB_BUFFER,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_NONE};
    EGLint available = 0;
    if (!eglChooseConfig(state.display, wanted, nullptr, 0, &available)) {
        failEgl("eglChooseConfig");
        return false;
    }
    EGLConfig all[256];
    if (available > 256)
        available = 256;
    if (!eglChooseConfig(state.display, wanted, all, available, &available)) {
        failEgl("eglChooseConfig");
        return false;
    }
    state.configCount = 0;
    for (EGLint i = 0; i < available && state.configCount < kMaxFormats; ++i) {
        EGLint red = 0, green = 0, blue = 0, alpha = 0, samples = 0;
        eglGetConfigAttrib(state.display, all[i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(state.display, all[i], EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(state.display, all[i], EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(state.display, all[i], EGL_ALPHA_SIZE, &alpha);
        eglGetConfigAttrib(state.display, all[i], EGL_SAMPLES, &samples);
        if (red != 8 || green != 8 || blue != 8 || (alpha != 0 && alpha != 8) || samples != 0) {
            continue;
        }
        state.configs[state.configCount++] = all[i];
    }
    if (state.configCount == 0) {
        fail(ERROR_LAYER_WINDOW_SYSTEM,
             "EGL offers no 8-bit RGB or RGBA OpenGL configuration with pbuffers.");
        return false;
    }
    return true;
}

bool offscreenConnect() {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay || !extensions ||
        !strstr(extensions, "EGL_MESA_platform_surfaceless")) {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless) for drawing "
             "without a display.");
        return false;
    }
    state.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (state.display == EGL_NO_DISPLAY) {
        failEgl("eglGetPlatformDisplayEXT");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(state.display, &major, &minor)) {
        failEgl("eglInitialize");
        state.display = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        failEgl("eglBindAPI");
        eglTerminate(state.display);
        state.display = EGL_NO_DISPLAY;
        return false;
    }
    if (!collectConfigs()) {
        eglTerminate(state.display);
        state.display = EGL_NO_DISPLAY;
        return false;
    }
    return true;
}

void releaseCurrent() {
    if (state.currentContext) {
        eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        state.currentWindow = nullptr;
        state.currentContext = nullptr;
    }
}

void offscreenDisconnect() {
    if (state.display == EGL_NO_DISPLAY)
        return;
    releaseCurrent();
    for (NativeContext& context : state.contexts) {
        if (context.used)
            eglDestroyContext(state.display, context.context);
        context = NativeContext{};
    }
    for (NativeWindow& window : state.windows) {
        if (window.used && window.surface != EGL_NO_SURFACE) {
            eglDestroySurface(state.display, window.surface);
        }
        window = NativeWindow{};
    }
    eglTerminate(state.display);
    eglReleaseThread();
    state.display = EGL_NO_DISPLAY;
    state.configCount = 0;
}

void offscreenScreenSize(int* width, int* height) {
    *width = kScreenWidth;
    *height = kScreenHeight;
}

NativeWindow* offscreenCreateWindow(HWND window, const char*, int, int, int width, int height,
                                    bool) {
    NativeWindow* native = nullptr;
    for (NativeWindow& slot : state.windows) {
        if (!slot.used) {
            native = &slot;
            break;
        }
    }
    if (!native) {
        fail(ERROR_NO_SYSTEM_RESOURCES, "The off-screen driver holds at most %d windows.",
             kMaxWindows);
        return nullptr;
    }
    if (!state.noticePrinted) {
        const char* display = getenv("DISPLAY");
        fprintf(stderr, "No X display (DISPLAY is %s): drawing off-screen through EGL\n",
                display ? "empty" : "not set");
        state.noticePrinted = true;
    }
    *native = NativeWindow{true, window, width, height, 0, EGL_NO_SURFACE};
    return native;
}

void offscreenShowWindow(NativeWindow*, bool) {}

// A pbuffer for the window's client size. EGL limits pbuffers (4096 on
// llvmpipe); a larger client keeps the limit and GL clips the rest.
EGLSurface createPbuffer(int format, int width, int height) {
    EGLint maxWidth = configAttribute(format, EGL_MAX_PBUFFER_WIDTH);
    EGLint maxHeight = configAttribute(format, EGL_MAX_PBUFFER_HEIGHT);
    if (maxWidth > 0 && width > maxWidth)
        width = maxWidth;
    if (maxHeight > 0 && height > maxHeight)
        height = maxHeight;
    const EGLint size[] = {EGL_WIDTH, width < 1 ? 1 : width, EGL_HEIGHT, height < 1 ? 1 : height,
                           EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(state.display, state.configs[format - 1], size);
    if (surface == EGL_NO_SURFACE)
        failEgl("eglCreatePbufferSurface");
    return surface;
}

// A pbuffer is never presented, so its swaps never wait for vertical blank:
// interval 0 is in effect whatever EGL clamps it to (Mesa's surfaceless
// configs allow 1 only), and no other interval can be. It is set all the
// same, as on a window surface.
void applySwapInterval() {
    int interval = swapIntervalChoice;
    state.swapIntervalTried = true;
    state.swapIntervalSet = eglSwapInterval(state.display, interval) == EGL_TRUE && interval == 0;
}

void offscreenResizeWindow(NativeWindow* native, int, int, int width, int height) {
    native->width = width;
    native->height = height;
    if (native->format != 0) {
        EGLSurface surface = createPbuffer(native->format, width, height);
        // On failure the old pbuffer stays; the last error says why.
        if (surface != EGL_NO_SURFACE) {
            if (state.currentWindow == native &&
                !eglMakeCurrent(state.display, surface, surface, state.currentContext->context)) {
                failEgl("eglMakeCurrent");
                eglDestroySurface(state.display, surface);
            } else {
                eglDestroySurface(state.display, native->surface);
                native->surface = surface;
                if (state.currentWindow == native)
                    applySwapInterval();
            }
        }
    }
    onResize(native->window, width, height);
}

void offscreenDestroyWindow(NativeWindow* native) {
    if (state.currentWindow == native)
        releaseCurrent();
    if (native->surface != EGL_NO_SURFACE)
        eglDestroySurface(state.display, native->surface);
    *native = NativeWindow{};
}

int offscreenFormatCount() {
    return state.configCount;
}

void offscreenDescribeFormat(int format, PIXELFORMATDESCRIPTOR* descriptor) {
    *descriptor = PIXELFORMATDESCRIPTOR{};
    if (format < 1 || format > state.configCount)
        return;
    BYTE red = (BYTE)configAttribute(format, EGL_RED_SIZE);
    BYTE green = (BYTE)configAttribute(format, EGL_GREEN_SIZE);
    BYTE blue = (BYTE)configAttribute(format, EGL_BLUE_SIZE);
    BYTE alpha = (BYTE)configAttribute(format, EGL_ALPHA_SIZE);
    descriptor->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor->nVersion = 1;
    // The pbuffer has a back buffer, which GL_BACK selects and SwapBuffers
    // finishes: it serves as a double-buffered window would.
    descriptor->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor->iPixelType = PFD_TYPE_RGBA;
    descriptor->cColorBits = (BYTE)(red + green + blue);
    // Laid out as the usual 32-bit BGRA word: blue lowest, alpha highest.
    descriptor->cRedBits = red;
    descriptor->cRedShift = (BYTE)(green + blue);
    descriptor->cGreenBits = green;
    descriptor->cGreenShift = blue;
    descriptor->cBlueBits = blue;
    descriptor->cBlueShift = 0;
    descriptor->cAlphaBits = alpha;
    descriptor->cAlphaShift = alpha ? (BYTE)(red + green + blue) : 0;
    descriptor->cDepthBits = (BYTE)configAttribute(format, EGL_DEPTH_SIZE);
    descriptor->cStencilBits = (BYTE)configAttribute(format, EGL_STENCIL_SIZE);
    descriptor->iLayerType = PFD_MAIN_PLANE;
}

bool offscreenSetFormat(NativeWindow* native, int format) {
    if (format < 1 || format > state.configCount) {
        fail(ERROR_INVALID_PIXEL_FORMAT, nullptr);
        return false;
    }
    EGLSurface surface = createPbuffer(format, native->width, native->height);
    if (surface == EGL_NO_SURFACE)
        return false;
    if (native->surface != EGL_NO_SURFACE) {
        if (state.currentWindow == native)
            releaseCurrent();
        eglDestroySurface(state.display, native->surface);
    }
    native->surface = surface;
    native->format = format;
    return true;
}

NativeContext* offscreenCreateContext(NativeWindow*, int format) {
    if (format < 1 || format > state.configCount) {
        fail(ERROR_INVALID_PIXEL_FORMAT, nullptr);
        return nullptr;
    }
    NativeContext* native = nullptr;
    for (NativeContext& slot : state.contexts) {
        if (!slot.used) {
            native = &slot;
            break;
        }
    }
    if (!native) {
        fail(ERROR_NO_SYSTEM_RESOURCES, "The off-screen driver holds at most %d contexts.",
             kMaxContexts);
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(state.display, state.configs[format - 1], EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        failEgl("eglCreateContext");
        return nullptr;
    }
    *native = NativeContext{true, format, context};
    return native;
}

bool offscreenMakeCurrent(NativeWindow* native, NativeContext* context) {
    if (!native || !context) {
        if (!eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
            failEgl("eglMakeCurrent");
            return false;
        }
        state.currentWindow = nullptr;
        state.currentContext = nullptr;
        return true;
    }
    if (native->surface == EGL_NO_SURFACE) {
        fail(ERROR_INVALID_PIXEL_FORMAT, "The window has no pixel format yet.");
        return false;
    }
    if (!eglMakeCurrent(state.display, native->surface, native->surface, context->context)) {
        failEgl("eglMakeCurrent");
        return false;
    }
    state.currentWindow = native;
    state.currentContext = context;
    applySwapInterval();
    return true;
}

void offscreenDeleteContext(NativeContext* context) {
    if (state.currentContext == context)
        releaseCurrent();
    eglDestroyContext(state.display, context->context);
    *context = NativeContext{};
}

// A pbuffer is never presented; finishing the frame is what presenting it
// would cost, so a benchmark measures its drawing and not a queue of
// unfinished work.
bool offscreenSwapBuffers(NativeWindow* native) {
    if (native->surface == EGL_NO_SURFACE) {
        fail(ERROR_INVALID_PIXEL_FORMAT, "The window has no pixel format yet.");
        return false;
    }
    if (state.currentWindow != native)
        return true;
    if (!eglSwapBuffers(state.display, native->surface)) {
        failEgl("eglSwapBuffers");
        return false;
    }
    glFinish();
    return true;
}

bool offscreenUseFontBitmaps(NativeWindow*, DWORD first, DWORD count, DWORD listBase) {
    if (!state.currentContext) {
        fail(ERROR_INVALID_HANDLE, "No OpenGL context is current.");
        return false;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    // The glyph rows are byte-aligned; the caller's pixel-store state is
    // put back afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum error = GL_NO_ERROR;
    for (DWORD i = 0; i < count && error == GL_NO_ERROR; ++i) {
        GlyphBitmap glyph;
        bitmapGlyph(first + i, &glyph);
        glNewList(listBase + i, GL_COMPILE);
        glBitmap(glyph.width, glyph.height, glyph.xOrigin, glyph.yOrigin, glyph.advance, 0.0f,
                 glyph.bits);
        glEndList();
        error = glGetError();
    }
    glPopClientAttrib();
    if (error != GL_NO_ERROR) {
        fail(ERROR_LAYER_GL, "glNewList failed: GL error 0x%x", (unsigned)error);
        return false;
    }
    return true;
}

// No events ever come; waiting means sleeping until a signal is pending.
bool offscreenPumpEvents(bool wait) {
    if (wait) {
        pollfd wake = {wakeFd(), POLLIN, 0};
        poll(&wake, 1, -1);
    }
    return true;
}

void offscreenDescribe(PlatformDescription* description) {
    if (state.display == EGL_NO_DISPLAY)
        return;
    const char* version = eglQueryString(state.display, EGL_VERSION);
    const char* vendor = eglQueryString(state.display, EGL_VENDOR);
    snprintf(description->connection, sizeof description->connection,
             "surfaceless platform, EGL %s (%s)", version ? version : "?",
             vendor ? vendor : "unknown vendor");
    if (state.swapIntervalTried)
        snprintf(description->swapControl, sizeof description->swapControl,
                 "eglSwapInterval on a pbuffer, whose swaps never wait");
    description->swapIntervalSet = state.swapIntervalSet ? 1 : 0;
}

}  // namespace

const Driver offscreenDriver = {
    "offscreen",           offscreenConnect,        offscreenDisconnect,   offscreenScreenSize,
    offscreenCreateWindow, offscreenShowWindow,     offscreenResizeWindow, offscreenDestroyWindow,
    offscreenFormatCount,  offscreenDescribeFormat, offscreenSetFormat,    offscreenCreateContext,
    offscreenMakeCurrent,  offscreenDeleteContext,  offscreenSwapBuffers,  offscreenUseFontBitmaps,
    offscreenPumpEvents,   offscreenDescribe,
};

}  // namespace layer
