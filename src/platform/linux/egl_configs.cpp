/*
 * Turns EGL configurations into a filtered list and describes single ones as Win32 pixel formats.
 * Collecting asks EGL for candidates, then reads back each one's real sizes and keeps the exact
 * matches in EGL's order. The same attribute query serves the description, so both see the same
 * values. Nothing is stored here: display, configs and results belong to the caller, and failures
 * of the collecting step are reported through fail().
 */
#include "platform/linux/egl_configs.h"

#include "platform/linux/layer.h"

namespace layer {

namespace {

EGLint attributeOf(EGLDisplay display, EGLConfig config, EGLint attribute) {
    // Stays 0 when the query fails, so the attribute reads as absent.
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

}  // namespace

void failEgl(const char* call) {
    // eglGetError also resets the error, so no other EGL call may come between the failing one and
    // this.
    fail(ERROR_LAYER_WINDOW_SYSTEM, "%s failed: EGL error 0x%x", call, (unsigned)eglGetError());
}

bool collectEglConfigs(EGLDisplay display, EGLint surfaceType, const char* surfaceName,
                       EGLConfig* configs, int capacity, int* count) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             surfaceType,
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
    *count = 0;
    EGLint available = 0;
    // With no array given, EGL only reports how many configs match.
    if (!eglChooseConfig(display, wanted, nullptr, 0, &available)) {
        failEgl("eglChooseConfig");
        return false;
    }
    EGLConfig all[256];
    if (available > 256)
        available = 256;
    if (!eglChooseConfig(display, wanted, all, available, &available)) {
        failEgl("eglChooseConfig");
        return false;
    }
    for (EGLint i = 0; i < available && *count < capacity; ++i) {
        EGLint red = attributeOf(display, all[i], EGL_RED_SIZE);
        EGLint green = attributeOf(display, all[i], EGL_GREEN_SIZE);
        EGLint blue = attributeOf(display, all[i], EGL_BLUE_SIZE);
        EGLint alpha = attributeOf(display, all[i], EGL_ALPHA_SIZE);
        EGLint samples = attributeOf(display, all[i], EGL_SAMPLES);
        // The sizes asked for are minimums, so a 10-10-10-2 config matches the request too, and
        // EGL sorts deeper colour first. Only this test holds the result to exactly 8 bits.
        if (red != 8 || green != 8 || blue != 8 || (alpha != 0 && alpha != 8) || samples != 0) {
            continue;
        }
        configs[(*count)++] = all[i];
    }
    if (*count == 0) {
        fail(ERROR_LAYER_WINDOW_SYSTEM,
             "EGL offers no 8-bit RGB or RGBA OpenGL configuration with %s.", surfaceName);
        return false;
    }
    return true;
}

bool setEglSwapInterval(EGLDisplay display, EGLConfig config, int interval) {
    EGLint lowest = 0;
    EGLint highest = 0;
    eglGetConfigAttrib(display, config, EGL_MIN_SWAP_INTERVAL, &lowest);
    eglGetConfigAttrib(display, config, EGL_MAX_SWAP_INTERVAL, &highest);
    // For a range of 0 to 1, asking for 2 succeeds in EGL but sets 1; the range test turns that
    // into false. The clamped interval stays in effect.
    return eglSwapInterval(display, interval) == EGL_TRUE && interval >= lowest &&
           interval <= highest;
}

void describeEglConfig(EGLDisplay display, EGLConfig config, PIXELFORMATDESCRIPTOR* descriptor) {
    *descriptor = PIXELFORMATDESCRIPTOR{};
    BYTE red = (BYTE)attributeOf(display, config, EGL_RED_SIZE);
    BYTE green = (BYTE)attributeOf(display, config, EGL_GREEN_SIZE);
    BYTE blue = (BYTE)attributeOf(display, config, EGL_BLUE_SIZE);
    BYTE alpha = (BYTE)attributeOf(display, config, EGL_ALPHA_SIZE);
    descriptor->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor->nVersion = 1;
    descriptor->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor->iPixelType = PFD_TYPE_RGBA;
    // Alpha is not counted: 8-8-8-8 gives 24 colour bits.
    descriptor->cColorBits = (BYTE)(red + green + blue);
    // Laid out as the usual 32-bit BGRA word: blue lowest, alpha highest.
    descriptor->cRedBits = red;
    // With 8 bits each, red shifts by 16, green by 8, blue by 0 and alpha by 24.
    descriptor->cRedShift = (BYTE)(green + blue);
    descriptor->cGreenBits = green;
    descriptor->cGreenShift = blue;
    descriptor->cBlueBits = blue;
    descriptor->cBlueShift = 0;
    descriptor->cAlphaBits = alpha;
    descriptor->cAlphaShift = alpha ? (BYTE)(red + green + blue) : 0;
    descriptor->cDepthBits = (BYTE)attributeOf(display, config, EGL_DEPTH_SIZE);
    descriptor->cStencilBits = (BYTE)attributeOf(display, config, EGL_STENCIL_SIZE);
    descriptor->iLayerType = PFD_MAIN_PLANE;
}

void* eglProcAddress(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

}  // namespace layer
