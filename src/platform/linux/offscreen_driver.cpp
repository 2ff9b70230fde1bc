// The off-screen driver: no window system at all. Each window is a record
// with a client size; its drawable is an EGL pbuffer of that size, so OpenGL
// runs for real without any display server. There is never any input; the
// screen is a fixed 1920 x 1080.
//
// The EGL display: the first hardware EGL device (EGL_EXT_device_enumeration,
// EGL_EXT_platform_device), else Mesa's surfaceless platform (llvmpipe on a
// machine without a GPU), else EGL's software device; or the device the
// program chose by number. NVIDIA's driver has only the device platform.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/linux/egl_configs.h"
#include "platform/linux/egl_context.h"
#include "platform/linux/layer.h"

namespace layer {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kMaxFormats = 32;
constexpr int kMaxWindows = 16;
constexpr int kMaxDevices = 16;

namespace {

struct NativeWindow : DriverWindow {
    bool used;
    HWND window;
    int width;
    int height;
    int format;  // 0 until setFormat
    EGLSurface surface;
};

struct Device {
    EGLDeviceEXT device;
    bool software;   // EGL_MESA_device_software
    char name[128];  // its DRM render node (or device file), or what it is
};

struct OffscreenState {
    Device devices[kMaxDevices] = {};
    int deviceCount = 0;
    int deviceUsed = -1;  // -1: the surfaceless platform
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig configs[kMaxFormats] = {};
    int configCount = 0;
    bool noticePrinted = false;
    NativeWindow windows[kMaxWindows] = {};
    EglContexts contexts = {};
    NativeWindow* currentWindow = nullptr;
    bool swapIntervalTried = false;
    bool swapIntervalSet = false;  // eglSwapInterval took the chosen interval
};

OffscreenState state;

EGLint configAttribute(int format, EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(state.display, state.configs[format - 1], attribute, &value);
    return value;
}

// The formats a window can have: pbuffer-capable configs.
bool collectConfigs() {
    return collectEglConfigs(state.display, EGL_PBUFFER_BIT, "pbuffers", state.configs, kMaxFormats,
                             &state.configCount);
}

// The EGL devices, each with what tells it apart: the render node where it
// has one.
void findDevices(const char* clientExtensions) {
    state.deviceCount = 0;
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryString ||
        !hasExtension(clientExtensions, "EGL_EXT_device_enumeration") ||
        !hasExtension(clientExtensions, "EGL_EXT_platform_device"))
        return;
    EGLDeviceEXT found[kMaxDevices];
    EGLint count = 0;
    if (!queryDevices(kMaxDevices, found, &count))
        return;
    for (EGLint i = 0; i < count; ++i) {
        Device& device = state.devices[state.deviceCount++];
        device.device = found[i];
        const char* extensions = queryString(found[i], EGL_EXTENSIONS);
        device.software = hasExtension(extensions, "EGL_MESA_device_software");
        const char* node = nullptr;
        if (hasExtension(extensions, "EGL_EXT_device_drm_render_node"))
            node = queryString(found[i], EGL_DRM_RENDER_NODE_FILE_EXT);
        if (!node && hasExtension(extensions, "EGL_EXT_device_drm"))
            node = queryString(found[i], EGL_DRM_DEVICE_FILE_EXT);
        const char* renderer = hasExtension(extensions, "EGL_EXT_device_query_name")
                                   ? queryString(found[i], EGL_RENDERER_EXT)
                                   : nullptr;
        if (node) {
            snprintf(device.name, sizeof device.name, "%s%s%s%s", node, renderer ? " (" : "",
                     renderer ? renderer : "", renderer ? ")" : "");
        } else {
            snprintf(
                device.name, sizeof device.name, "%s",
                device.software ? "software rasteriser" : "hardware device without a DRM node");
        }
    }
}

// The device the program chose, or by default the first hardware one, else
// the surfaceless platform, else the first (software) device. False after
// fail() for a number that does not exist.
bool chooseDisplay(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay, bool surfaceless) {
    state.deviceUsed = -1;
    if (offscreenDeviceChoice >= 0) {
        if (offscreenDeviceChoice >= state.deviceCount) {
            if (state.deviceCount == 0)
                fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
                     "There is no EGL device %d: EGL lists no devices.", offscreenDeviceChoice);
            else if (state.deviceCount == 1)
                fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
                     "There is no EGL device %d: there is 1 EGL device (number 0).",
                     offscreenDeviceChoice);
            else
                fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
                     "There is no EGL device %d: there are %d EGL devices (numbers 0 to %d).",
                     offscreenDeviceChoice, state.deviceCount, state.deviceCount - 1);
            return false;
        }
        state.deviceUsed = offscreenDeviceChoice;
    } else {
        for (int i = 0; i < state.deviceCount && state.deviceUsed < 0; ++i)
            if (!state.devices[i].software)
                state.deviceUsed = i;
        if (state.deviceUsed < 0 && !surfaceless && state.deviceCount > 0)
            state.deviceUsed = 0;
    }
    if (state.deviceUsed >= 0) {
        state.display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT,
                                           state.devices[state.deviceUsed].device, nullptr);
    } else if (surfaceless) {
        state.display =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless) and no device "
             "(EGL_EXT_platform_device) for drawing without a display.");
        return false;
    }
    if (state.display == EGL_NO_DISPLAY) {
        failEgl("eglGetPlatformDisplayEXT");
        return false;
    }
    return true;
}

bool offscreenConnect() {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay || !extensions) {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless) for drawing "
             "without a display.");
        return false;
    }
    findDevices(extensions);
    if (!chooseDisplay(getPlatformDisplay,
                       hasExtension(extensions, "EGL_MESA_platform_surfaceless")))
        return false;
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
    if (state.contexts.current) {
        releaseEglCurrent(state.display, &state.contexts);
        state.currentWindow = nullptr;
    }
}

// Everything back to its start, the notice included: a later connect
// begins as the first one did.
void offscreenDisconnect() {
    if (state.display != EGL_NO_DISPLAY) {
        releaseCurrent();
        deleteEglContexts(state.display, &state.contexts);
        for (NativeWindow& window : state.windows) {
            if (window.used && window.surface != EGL_NO_SURFACE) {
                eglDestroySurface(state.display, window.surface);
            }
        }
        eglTerminate(state.display);
        eglReleaseThread();
    }
    state = OffscreenState{};
}

void offscreenScreenSize(int* width, int* height) {
    *width = kScreenWidth;
    *height = kScreenHeight;
}

// Why the run draws off-screen, once, at the first window; with a device
// chosen by number, the devices found and the one in use.
void printNotice() {
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (windowSystemChoice == WindowSystemChoice::offscreen) {
        fprintf(stderr, "Drawing off-screen through EGL (--window-system=offscreen)\n");
    } else if (wayland) {
        fprintf(stderr,
                "No X display (DISPLAY is %s) and no Wayland display (WAYLAND_DISPLAY is empty): "
                "drawing off-screen through EGL\n",
                display ? "empty" : "not set");
    } else {
        fprintf(stderr, "No X display (DISPLAY is %s): drawing off-screen through EGL\n",
                display ? "empty" : "not set");
    }
    if (offscreenDeviceChoice < 0)
        return;
    for (int i = 0; i < state.deviceCount; ++i)
        fprintf(stderr, "EGL device %d: %s%s\n", i, state.devices[i].name,
                i == state.deviceUsed ? " (in use)" : "");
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
        printNotice();
        state.noticePrinted = true;
    }
    *native = NativeWindow{{}, true, window, width, height, 0, EGL_NO_SURFACE};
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
                !makeEglCurrent(state.display, &state.contexts, surface, state.contexts.current)) {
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
    describeEglConfig(state.display, state.configs[format - 1], descriptor);
}

bool offscreenSetFormat(NativeWindow* native, int format) {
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

// The window's format is the one the layer checked: SetPixelFormat took it.
EglContext* offscreenCreateContext(NativeWindow*, int format) {
    return createEglContext(state.display, &state.contexts, state.configs[format - 1]);
}

// Both or neither: the layer releases with two nulls.
bool offscreenMakeCurrent(NativeWindow* native, EglContext* context) {
    if (!native) {
        if (!releaseEglCurrent(state.display, &state.contexts))
            return false;
        state.currentWindow = nullptr;
        return true;
    }
    if (!makeEglCurrent(state.display, &state.contexts, native->surface, context))
        return false;
    state.currentWindow = native;
    applySwapInterval();
    return true;
}

void offscreenDeleteContext(EglContext* context) {
    if (state.contexts.current == context)
        state.currentWindow = nullptr;
    deleteEglContext(state.display, &state.contexts, context);
}

// A pbuffer is never presented; finishing the frame is what presenting it
// would cost, so a benchmark measures its drawing and not a queue of
// unfinished work.
bool offscreenSwapBuffers(NativeWindow* native) {
    if (state.currentWindow != native)
        return true;
    if (!eglSwapBuffers(state.display, native->surface)) {
        failEgl("eglSwapBuffers");
        return false;
    }
    glFinish();
    return true;
}

// No events ever come; waiting means sleeping until a signal is pending.
bool offscreenPumpEvents(PumpMode mode) {
    if (mode == PumpMode::wait) {
        pollfd wake = {wakeFd(), POLLIN, 0};
        poll(&wake, 1, -1);
    }
    return true;
}

void offscreenDescribe(PlatformDescription* description) {
    if (state.display == EGL_NO_DISPLAY)
        return;
    if (state.deviceUsed >= 0)
        snprintf(description->connection, sizeof description->connection, "EGL device %d: %s, ",
                 state.deviceUsed, state.devices[state.deviceUsed].name);
    else
        snprintf(description->connection, sizeof description->connection, "surfaceless platform, ");
    appendEglDescription(state.display, description->connection, sizeof description->connection);
    if (state.swapIntervalTried)
        snprintf(description->swapControl, sizeof description->swapControl,
                 "eglSwapInterval on a pbuffer, whose swaps never wait");
    description->swapIntervalSet = state.swapIntervalSet ? 1 : 0;
}

}  // namespace

int offscreenDevices(char (*names)[128], int capacity, int* inUse) {
    for (int i = 0; i < state.deviceCount && i < capacity; ++i)
        snprintf(names[i], sizeof names[i], "%s", state.devices[i].name);
    *inUse = state.deviceUsed;
    return state.deviceCount;
}

const Driver offscreenDriver = {
    "offscreen",
    offscreenConnect,
    offscreenDisconnect,
    offscreenScreenSize,
    driverEntry<offscreenCreateWindow>,
    driverEntry<offscreenShowWindow>,
    driverEntry<offscreenResizeWindow>,
    driverEntry<offscreenDestroyWindow>,
    offscreenFormatCount,
    offscreenDescribeFormat,
    driverEntry<offscreenSetFormat>,
    driverEntry<offscreenCreateContext>,
    driverEntry<offscreenMakeCurrent>,
    driverEntry<offscreenDeleteContext>,
    driverEntry<offscreenSwapBuffers>,
    useEglFontBitmaps,
    offscreenPumpEvents,
    offscreenDescribe,
    nullptr,
    nullptr,
    eglProcAddress,
    nullptr,
    "nothing is presented off-screen",
};

}  // namespace layer
