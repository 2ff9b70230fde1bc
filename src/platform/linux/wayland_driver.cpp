// The Wayland driver: xdg-shell toplevels, OpenGL through EGL on the Wayland
// platform (a wl_egl_window per window), input through wl_seat and
// xkbcommon, the status text in the layer's own font.
//
// Sizes: the layer's pixels are the buffer's. A window draws at the scale the
// compositor prefers for it (wp_fractional_scale_v1's, which may be
// fractional, or wl_surface's), else at the largest scale of the outputs it
// is on (the screen's until the compositor says which), and its surface is
// the buffer's size divided by that scale, set through a viewport
// (wp_viewporter); without one, it draws at scale 1. Scales are kept in
// 120ths, as wp_fractional_scale_v1 gives them. The screen is the first
// output's logical size times the scale a window on it draws at: its mode
// (rotated) over its logical size where fractional scales are offered, else
// wl_output's integer scale. mutter without scale-monitor-framebuffer gives
// the mode itself as xdg-output's logical size; at a scale above 1 such a
// logical size is taken as device pixels.
//
// Decorations: the window asks for server-side ones (xdg-decoration) and
// hears the answer before it is shown; where the compositor answers
// client-side or offers no xdg-decoration, libdecor draws them in the
// client, so a window always has a close box. A compositor may answer
// again as the window is mapped by its first buffer (sway's for_window
// rules run then), before the configure that answers the mapping: that
// answer still gives libdecor's frame. A client-side answer after that
// keeps the window as it is, without decorations: libdecor would need a
// toplevel of its own, and the window would close and open again. Configure events are
// acknowledged as they come and their size is given to the surface at once
// (no later commit may be larger than a full-screen or maximised state);
// it reaches the layer (onResize) from pumpEvents only, never from inside
// CreateWindowExA or ShowWindow: creation reports the requested size first,
// as on Windows, and a tiling compositor's size follows at once.
//
// A lost compositor (a failed dispatch or flush) is reported once; after it
// neither Wayland nor EGL is touched again.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <errno.h>
#include <libdecor.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/egl_configs.h"
#include "platform/linux/egl_context.h"
#include "platform/linux/keysyms.h"
#include "platform/linux/layer.h"
#include "platform/linux/wayland_presentation.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace layer {
namespace {

struct NativeWindow : DriverWindow {
    bool inUse;
    HWND hwnd;
    bool popup;
    wl_surface* surface;
    wp_viewport* viewport;  // null without wp_viewporter
    wp_fractional_scale_v1* fractionalScale;  // null without wp_fractional_scale_manager_v1
    // Server-side decorations (or none, for popups): our own toplevel.
    xdg_surface* xdgSurface;
    xdg_toplevel* toplevel;
    zxdg_toplevel_decoration_v1* decoration;
    uint32_t decorationMode;  // as the compositor answered; 0 before an answer
    bool frameWanted;         // answered client-side: pumpEvents gives it libdecor's frame
    bool fullscreen;          // asked for the full-screen state
    char title[128];
    // Client-side decorations: libdecor's frame owns the toplevel.
    libdecor_frame* frame;
    wl_egl_window* eglWindow;  // null until setFormat
    EGLSurface eglSurface;
    int format;
    int scale;                              // buffer pixels per surface unit, in 120ths
    uint32_t enteredOutputs;                // bit i: the surface is on outputs[i]
    int preferredScale;                     // the compositor's for this surface, in 120ths; 0: not told
    int width, height;                      // the drawable's size, in buffer pixels
    int configuredWidth, configuredHeight;  // the last configure's, in surface units; 0: ours
    bool constrained;                 // maximised or full screen: never beyond the configured size
    int pendingWidth, pendingHeight;  // a configured size not yet reported
    bool resizePending;               // pumpEvents applies it and reports it
    bool roleCommitted;               // the role's first commit is made
    bool mapped;                      // the role's surface has shown a buffer
    bool mapAnswered;                 // a configure came after that: the window runs
    bool undecoratedByAnswer;         // answered client-side while it ran: kept without a frame
    bool configured;                  // the surface may take a buffer
    bool shown;
};

constexpr int kMaxWindows = 16;
constexpr int kMaxFormats = 64;
constexpr int kMaxOutputs = 8;
constexpr int kScaleUnit = 120;        // a scale of 1, in wp_fractional_scale_v1's 120ths
constexpr int kMaxScale = 8 * kScaleUnit;  // no buffer may pass the largest native size

// An output as the compositor describes it; sizes 0 until told.
struct Output {
    wl_output* output;
    zxdg_output_v1* xdgOutput;
    uint32_t name;                    // its registry name
    int modeWidth, modeHeight;        // the current mode, in device pixels, not rotated
    int32_t transform;                // WL_OUTPUT_TRANSFORM_*
    int scale;                        // wl_output.scale
    int logicalWidth, logicalHeight;  // xdg-output's logical size
};

struct WaylandState {
    wl_display* display;
    wl_registry* registry;
    wl_compositor* compositor;
    xdg_wm_base* wmBase;
    uint32_t wmBaseVersion;
    int boundsWidth, boundsHeight;  // configure_bounds for a new window, in surface units; 0: none
    zxdg_decoration_manager_v1* decorationManager;
    libdecor* decorContext;  // only where there is no decoration manager
    wl_seat* seat;
    uint32_t seatVersion;
    wl_keyboard* keyboard;
    wl_pointer* pointer;
    zxdg_output_manager_v1* xdgOutputManager;
    wp_viewporter* viewporter;
    wp_fractional_scale_manager_v1* fractionalScaleManager;
    Output outputs[kMaxOutputs];  // the first in use is the screen
    bool connected;               // connectWayland succeeded: a loss from now on is the layer's
    bool lost;
    bool lostReported;

    xkb_context* xkb;
    xkb_keymap* keymap;
    xkb_state* keyState;
    NativeWindow* keyboardFocus;
    NativeWindow* pointerFocus;
    int pointerX, pointerY;
    WPARAM buttons;  // MK_LBUTTON, MK_MBUTTON, MK_RBUTTON held

    EGLDisplay eglDisplay;
    bool presentOpaque;  // EGL_EXT_present_opaque: alpha never shows the desktop through
    PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC createWindowSurface;
    EGLConfig configs[kMaxFormats];
    int configCount;
    NativeWindow* currentWindow;
    EglContexts contexts;
    bool swapIntervalTried;
    bool swapIntervalSet;  // eglSwapInterval took the chosen interval

    NativeWindow windows[kMaxWindows];
};

WaylandState wl;

// ---- Connection state ------------------------------------------------------

// Reports a lost connection once; true when it is lost.
bool connectionGone() {
    if (!wl.lost && wl.display && wl_display_get_error(wl.display) != 0)
        wl.lost = true;
    if (!wl.lost)
        return false;
    if (wl.connected && !wl.lostReported) {
        wl.lostReported = true;
        onConnectionLost();
    }
    return true;
}

bool failIfGone(const char* step) {
    if (!connectionGone())
        return false;
    fail(ERROR_LAYER_CONNECTION_LOST, "%s: the connection to the Wayland compositor was lost.",
         step);
    return true;
}

void flush() {
    if (wl.lost)
        return;
    // A full socket buffer (EAGAIN) is written out by a later flush.
    if (wl_display_flush(wl.display) < 0 && errno != EAGAIN)
        wl.lost = true;
    connectionGone();
}

bool roundtrip() {
    if (wl.lost)
        return false;
    if (wl_display_roundtrip(wl.display) < 0)
        wl.lost = true;
    return !connectionGone();
}

// A compositor that accepts the connection and never answers would hold
// wl_display_roundtrip for ever: the round trips of the connection wait
// this long at most.
constexpr double kConnectSeconds = 10.0;

enum class Answer { given, lost, none };

void syncDone(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

// A round trip that gives up when the compositor has not answered within
// seconds.
Answer roundtripWithin(double seconds) {
    if (wl.lost)
        return Answer::lost;
    bool done = false;
    static const wl_callback_listener listener = {syncDone};
    wl_callback* callback = wl_display_sync(wl.display);
    wl_callback_add_listener(callback, &listener, &done);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double deadline = (double)now.tv_sec + now.tv_nsec * 1e-9 + seconds;
    Answer answer = Answer::given;
    while (!done && answer == Answer::given) {
        if (wl_display_dispatch_pending(wl.display) < 0 ||
            (wl_display_flush(wl.display) < 0 && errno != EAGAIN)) {
            answer = Answer::lost;
            break;
        }
        if (done)
            break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double left = deadline - ((double)now.tv_sec + now.tv_nsec * 1e-9);
        if (left <= 0) {
            answer = Answer::none;
            break;
        }
        pollfd readable = {wl_display_get_fd(wl.display), POLLIN, 0};
        const int ready = poll(&readable, 1, (int)(left * 1000) + 1);
        if (ready > 0 && wl_display_dispatch(wl.display) < 0)
            answer = Answer::lost;
    }
    wl_callback_destroy(callback);
    if (answer == Answer::lost)
        wl.lost = true;
    return answer;
}

NativeWindow* windowOfSurface(wl_surface* surface) {
    if (!surface)
        return nullptr;
    for (NativeWindow& native : wl.windows)
        if (native.inUse && native.surface == surface)
            return &native;
    return nullptr;
}

// What sizes and scales a surface: destroyed with it.
void destroySurfaceScaling(wp_viewport* viewport, wp_fractional_scale_v1* fractionalScale) {
    if (fractionalScale)
        wp_fractional_scale_v1_destroy(fractionalScale);
    if (viewport)
        wp_viewport_destroy(viewport);
}

int clampSide(int side) {
    return side < 1 ? 1 : (side > kMaxNativeSize ? kMaxNativeSize : side);
}

// A size the compositor tells, bounded so that no product with a scale
// overflows: 0 for none.
int toldSide(int32_t side) {
    return side < 0 ? 0 : (side > 4 * kMaxNativeSize ? 4 * kMaxNativeSize : side);
}

// A buffer side in surface units: rounded up, so nothing drawn is cut off.
int surfaceSide(int bufferSide, int scale) {
    return (bufferSide * kScaleUnit + scale - 1) / scale;
}

// A surface side in buffer pixels, rounded as wp_fractional_scale_v1 says.
int bufferSide(int surfaceSide, int scale) {
    return (surfaceSide * scale + kScaleUnit / 2) / kScaleUnit;
}

int boundedScale(int scale) {
    return scale < kScaleUnit ? kScaleUnit : (scale > kMaxScale ? kMaxScale : scale);
}

// Gives the surface a buffer size now: the next buffer EGL takes and the
// surface's size on the next commit, whoever makes it (a swap, libdecor).
void applySurfaceSize(NativeWindow* native, int width, int height) {
    if (native->eglWindow)
        wl_egl_window_resize(native->eglWindow, width, height, 0, 0);
    if (native->viewport)
        wp_viewport_set_destination(native->viewport, surfaceSide(width, native->scale),
                                    surfaceSide(height, native->scale));
}

// A buffer size for pumpEvents to report; it is the surface's at once.
void takeSize(NativeWindow* native, int width, int height) {
    width = clampSide(width);
    height = clampSide(height);
    native->pendingWidth = width;
    native->pendingHeight = height;
    native->resizePending = width != native->width || height != native->height;
    applySurfaceSize(native, width, height);
}

// The size the window has once what the compositor asked for is applied.
void nextSize(const NativeWindow* native, int* width, int* height) {
    *width = native->resizePending ? native->pendingWidth : native->width;
    *height = native->resizePending ? native->pendingHeight : native->height;
}

// A configure's size in surface units; 0 leaves the size to the client.
void takeConfiguredSize(NativeWindow* native, int width, int height) {
    width = toldSide(width);
    height = toldSide(height);
    native->configuredWidth = width > 0 && height > 0 ? width : 0;
    native->configuredHeight = width > 0 && height > 0 ? height : 0;
    if (native->configuredWidth <= 0)
        return;
    // The surface size the window has already (a floating window's own, told
    // back): its buffer stays, which a fractional scale would round anew.
    int current, currentHeight;
    nextSize(native, &current, &currentHeight);
    int bufferWidth = surfaceSide(current, native->scale) == native->configuredWidth
                          ? current
                          : bufferSide(native->configuredWidth, native->scale);
    int bufferHeight = surfaceSide(currentHeight, native->scale) == native->configuredHeight
                           ? currentHeight
                           : bufferSide(native->configuredHeight, native->scale);
    takeSize(native, bufferWidth, bufferHeight);
}

// ---- Outputs: the screen, and each window's scale ---------------------------

Output* outputOf(wl_output* output) {
    for (Output& entry : wl.outputs)
        if (entry.output && entry.output == output)
            return &entry;
    return nullptr;
}

const Output* screenOutput() {
    for (const Output& entry : wl.outputs)
        if (entry.output)
            return &entry;
    return nullptr;
}

// The output's mode in device pixels, rotated as it is shown.
void rotatedMode(const Output* output, int* width, int* height) {
    bool turned = output->transform & 1;  // 90 and 270, flipped or not
    *width = turned ? output->modeHeight : output->modeWidth;
    *height = turned ? output->modeWidth : output->modeHeight;
}

// xdg-output's logical size is the mode at a scale above 1: the compositor
// (mutter without scale-monitor-framebuffer) gives device pixels for logical
// ones, there and in configure_bounds.
bool logicalInDevicePixels(const Output* output) {
    int modeWidth, modeHeight;
    rotatedMode(output, &modeWidth, &modeHeight);
    return output->scale > 1 && output->logicalWidth == modeWidth &&
           output->logicalHeight == modeHeight;
}

// The output's logical size, rotated as it is shown: xdg-output's, in
// logical units, else the mode divided by the scale.
void logicalSize(const Output* output, int* width, int* height) {
    if (output->logicalWidth > 0 && output->logicalHeight > 0 && !logicalInDevicePixels(output)) {
        *width = output->logicalWidth;
        *height = output->logicalHeight;
        return;
    }
    int modeWidth, modeHeight;
    rotatedMode(output, &modeWidth, &modeHeight);
    int scale = output->scale > 0 ? output->scale : 1;
    *width = modeWidth / scale;
    *height = modeHeight / scale;
}

// The scale a window on the output draws at, in 120ths: 1 where no
// viewport can give the surface its size; the mode over the logical size
// where the compositor offers fractional scales; else wl_output's scale.
int bufferScaleOf(const Output* output) {
    if (!wl.viewporter || !output)
        return kScaleUnit;
    int modeWidth, modeHeight, width, height;
    rotatedMode(output, &modeWidth, &modeHeight);
    logicalSize(output, &width, &height);
    if (wl.fractionalScaleManager && modeWidth > 0 && width > 0)
        return boundedScale(int(((long long)modeWidth * kScaleUnit + width / 2) / width));
    return boundedScale(output->scale * kScaleUnit);
}

// The largest scale among the outputs the window is on; the screen's while
// it is on none.
int windowScale(const NativeWindow* native) {
    if (native->preferredScale > 0)
        return wl.viewporter ? native->preferredScale : kScaleUnit;
    int scale = 0;
    for (int i = 0; i < kMaxOutputs; ++i)
        if ((native->enteredOutputs & (1u << i)) && wl.outputs[i].output &&
            bufferScaleOf(&wl.outputs[i]) > scale)
            scale = bufferScaleOf(&wl.outputs[i]);
    return scale > 0 ? scale : bufferScaleOf(screenOutput());
}

// A window whose scale changed keeps its surface size (or takes its
// configured one) at the new scale: its buffer and client area change.
void followScale(NativeWindow* native) {
    int scale = windowScale(native);
    if (scale == native->scale)
        return;
    int width, height;
    nextSize(native, &width, &height);
    width = surfaceSide(width, native->scale);
    height = surfaceSide(height, native->scale);
    native->scale = scale;
    if (native->configuredWidth > 0) {
        width = native->configuredWidth;
        height = native->configuredHeight;
    }
    takeSize(native, bufferSide(width, scale), bufferSide(height, scale));
}

void followScales() {
    for (NativeWindow& native : wl.windows)
        if (native.inUse)
            followScale(&native);
}

void outputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t transform) {
    static_cast<Output*>(data)->transform = transform;
}

void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        static_cast<Output*>(data)->modeWidth = toldSide(width);
        static_cast<Output*>(data)->modeHeight = toldSide(height);
    }
}

void outputDone(void*, wl_output*) {
    followScales();
}

void outputScale(void* data, wl_output*, int32_t scale) {
    // A hostile scale is bounded: no buffer may pass the largest native size.
    static_cast<Output*>(data)->scale = scale < 1 ? 1 : (scale > 8 ? 8 : scale);
}

// Bound at version 2: the name and description events never come.
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone,
                                           outputScale,    nullptr,    nullptr};

void xdgOutputPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}

void xdgOutputSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    static_cast<Output*>(data)->logicalWidth = toldSide(width);
    static_cast<Output*>(data)->logicalHeight = toldSide(height);
}

void xdgOutputDone(void*, zxdg_output_v1*) {}

// Bound at version 1: the name and description events never come.
const zxdg_output_v1_listener xdgOutputListener = {xdgOutputPosition, xdgOutputSize, xdgOutputDone,
                                                   nullptr, nullptr};

void watchXdgOutput(Output* output) {
    if (!wl.xdgOutputManager || output->xdgOutput)
        return;
    output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(wl.xdgOutputManager, output->output);
    zxdg_output_v1_add_listener(output->xdgOutput, &xdgOutputListener, output);
}

void addOutput(wl_registry* registry, uint32_t name, uint32_t version) {
    for (Output& entry : wl.outputs) {
        if (entry.output)
            continue;
        entry = Output{};
        entry.name = name;
        entry.scale = 1;
        entry.output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
        wl_output_add_listener(entry.output, &outputListener, &entry);
        watchXdgOutput(&entry);
        return;
    }
}

void destroyOutput(Output* output) {
    if (output->xdgOutput)
        zxdg_output_v1_destroy(output->xdgOutput);
    wl_output_destroy(output->output);
    *output = Output{};
}

// An output unplugged: no window is on it any more.
void removeOutput(uint32_t name) {
    for (int i = 0; i < kMaxOutputs; ++i) {
        if (!wl.outputs[i].output || wl.outputs[i].name != name)
            continue;
        destroyOutput(&wl.outputs[i]);
        for (NativeWindow& native : wl.windows) native.enteredOutputs &= ~(1u << i);
        followScales();
    }
}

void surfaceEnter(void* data, wl_surface*, wl_output* output) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    if (Output* entry = outputOf(output)) {
        native->enteredOutputs |= 1u << (entry - wl.outputs);
        followScale(native);
    }
}

void surfaceLeave(void* data, wl_surface*, wl_output* output) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    if (Output* entry = outputOf(output)) {
        native->enteredOutputs &= ~(1u << (entry - wl.outputs));
        followScale(native);
    }
}

// Where libwayland knows wl_surface version 6, the compositor may say the
// scale itself, which then counts instead of the outputs' (from the next
// configure or pump on, as the fractional one).
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr uint32_t kCompositorVersion = 6;

// A fractional preferred scale, where offered, counts instead.
void surfacePreferredScale(void* data, wl_surface*, int32_t scale) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    if (native->fractionalScale)
        return;
    native->preferredScale = boundedScale((scale < 1 ? 1 : (scale > 8 ? 8 : scale)) * kScaleUnit);
}

void surfacePreferredTransform(void*, wl_surface*, uint32_t) {}

const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave, surfacePreferredScale,
                                             surfacePreferredTransform};
#else
constexpr uint32_t kCompositorVersion = 4;

const wl_surface_listener surfaceListener = {surfaceEnter, surfaceLeave};
#endif

// Followed at the next configure or pump, not at once: KWin tells 1 and
// then the output's scale in one breath, and a size that went through both
// would be rounded twice.
void fractionalPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    native->preferredScale = boundedScale(scale > (uint32_t)kMaxScale ? kMaxScale : int(scale));
}

const wp_fractional_scale_v1_listener fractionalScaleListener = {fractionalPreferredScale};

// ---- Keyboard ----------------------------------------------------------------

WPARAM modifierKeys() {
    WPARAM keys = wl.buttons;
    if (wl.keyState) {
        if (xkb_state_mod_name_is_active(wl.keyState, XKB_MOD_NAME_SHIFT,
                                         XKB_STATE_MODS_EFFECTIVE) > 0)
            keys |= MK_SHIFT;
        if (xkb_state_mod_name_is_active(wl.keyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) >
            0)
            keys |= MK_CONTROL;
    }
    return keys;
}

void keyboardKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED)
        return;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        wl.xkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!keymap)
        return;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    if (wl.keyState)
        xkb_state_unref(wl.keyState);
    if (wl.keymap)
        xkb_keymap_unref(wl.keymap);
    wl.keymap = keymap;
    wl.keyState = state;
}

void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
    wl.keyboardFocus = windowOfSurface(surface);
}

void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    wl.keyboardFocus = nullptr;
}

// The key's virtual key from its symbol on the first level of the active
// layout (q and Q are both 'Q', whatever the layout puts where), and the
// character it types with the modifiers held.
void keyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t keyState) {
    NativeWindow* native = wl.keyboardFocus;
    if (!native || !wl.keyState)
        return;
    bool pressed = keyState == WL_KEYBOARD_KEY_STATE_PRESSED;
    xkb_keycode_t code = key + 8;
    UINT virtualKey = 0;
    const xkb_keysym_t* symbols = nullptr;
    xkb_layout_index_t layout = xkb_state_key_get_layout(wl.keyState, code);
    if (layout != XKB_LAYOUT_INVALID &&
        xkb_keymap_key_get_syms_by_level(wl.keymap, code, layout, 0, &symbols) > 0)
        virtualKey = virtualKeyOfKeysym(symbols[0]);
    if (virtualKey == 0)
        virtualKey = virtualKeyOfKeysym(xkb_state_key_get_one_sym(wl.keyState, code));
    char character = 0;
    if (pressed) {
        char text[8] = {};
        int length = xkb_state_key_get_utf8(wl.keyState, code, text, sizeof text);
        if (length == 1 && (unsigned char)text[0] < 0x80)
            character = text[0];
    }
    onKey(native->hwnd, virtualKey, key, pressed, character);
}

void keyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
    if (wl.keyState)
        xkb_state_update_mask(wl.keyState, depressed, latched, locked, 0, 0, group);
}

void keyboardRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener keyboardListener = {keyboardKeymap,    keyboardEnter,
                                               keyboardLeave,     keyboardKey,
                                               keyboardModifiers, keyboardRepeatInfo};

// ---- Pointer -----------------------------------------------------------------

// Surface units to the client area's buffer pixels.
void placePointer(wl_fixed_t x, wl_fixed_t y) {
    double scale = wl.pointerFocus ? double(wl.pointerFocus->scale) / kScaleUnit : 1.0;
    wl.pointerX = int(wl_fixed_to_double(x) * scale);
    wl.pointerY = int(wl_fixed_to_double(y) * scale);
}

void pointerEnter(void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    // Decoration surfaces are libdecor's: only the client area counts.
    wl.pointerFocus = windowOfSurface(surface);
    placePointer(x, y);
    // As on Windows, a pointer that arrives is a move.
    if (wl.pointerFocus)
        onMouseMove(wl.pointerFocus->hwnd, wl.pointerX, wl.pointerY, modifierKeys());
}

void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
    wl.pointerFocus = nullptr;
}

void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    placePointer(x, y);
    if (wl.pointerFocus)
        onMouseMove(wl.pointerFocus->hwnd, wl.pointerX, wl.pointerY, modifierKeys());
}

void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    UINT down, up;
    WPARAM key;
    switch (button) {
        case BTN_LEFT:
            down = WM_LBUTTONDOWN, up = WM_LBUTTONUP, key = MK_LBUTTON;
            break;
        case BTN_MIDDLE:
            down = WM_MBUTTONDOWN, up = WM_MBUTTONUP, key = MK_MBUTTON;
            break;
        case BTN_RIGHT:
            down = WM_RBUTTONDOWN, up = WM_RBUTTONUP, key = MK_RBUTTON;
            break;
        default:
            return;
    }
    bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Windows reports the buttons as they are after the event.
    if (pressed)
        wl.buttons |= key;
    else
        wl.buttons &= ~key;
    if (wl.pointerFocus)
        onMouseButton(wl.pointerFocus->hwnd, pressed ? down : up, wl.pointerX, wl.pointerY,
                      modifierKeys());
}

void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener pointerListener = {
    pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
    pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, nullptr};

// ---- Seat: keyboards and pointers come and go (a virtual keyboard, say) -----

void seatCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
    bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasKeyboard && !wl.keyboard) {
        wl.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(wl.keyboard, &keyboardListener, nullptr);
    } else if (!hasKeyboard && wl.keyboard) {
        if (wl.seatVersion >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(wl.keyboard);
        else
            wl_keyboard_destroy(wl.keyboard);
        wl.keyboard = nullptr;
        wl.keyboardFocus = nullptr;
    }
    if (hasPointer && !wl.pointer) {
        wl.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(wl.pointer, &pointerListener, nullptr);
    } else if (!hasPointer && wl.pointer) {
        if (wl.seatVersion >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(wl.pointer);
        else
            wl_pointer_destroy(wl.pointer);
        wl.pointer = nullptr;
        wl.pointerFocus = nullptr;
        wl.buttons = 0;
    }
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener = {seatCapabilities, seatName};

// ---- Registry ----------------------------------------------------------------

void wmBasePing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener wmBaseListener = {wmBasePing};

// configure_bounds (4) and wm_capabilities (5), where the protocol files know them.
#ifdef XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION
constexpr uint32_t kWmBaseVersion = XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION;
#else
constexpr uint32_t kWmBaseVersion = 2;
#endif

uint32_t lower(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

void registryGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    if (strcmp(interface, wl_compositor_interface.name) == 0 && !wl.compositor) {
        wl.compositor = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, lower(version, kCompositorVersion)));
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0 && !wl.wmBase) {
        wl.wmBaseVersion = lower(version, kWmBaseVersion);
        wl.wmBase = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, wl.wmBaseVersion));
        xdg_wm_base_add_listener(wl.wmBase, &wmBaseListener, nullptr);
    } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0 &&
               !wl.decorationManager) {
        wl.decorationManager = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !wl.seat) {
        wl.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, lower(version, 5)));
        wl.seatVersion = lower(version, 5);
        wl_seat_add_listener(wl.seat, &seatListener, nullptr);
    } else if (strcmp(interface, wl_output_interface.name) == 0) {
        addOutput(registry, name, version);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               !wl.xdgOutputManager) {
        wl.xdgOutputManager = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 1));
        for (Output& output : wl.outputs)
            if (output.output)
                watchXdgOutput(&output);
    } else if (strcmp(interface, wp_viewporter_interface.name) == 0 && !wl.viewporter) {
        wl.viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
               !wl.fractionalScaleManager) {
        wl.fractionalScaleManager = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (strcmp(interface, "wp_presentation") == 0) {
        bindPresentation(registry, name);
    }
}

void registryGlobalRemove(void*, wl_registry*, uint32_t name) {
    removeOutput(name);
}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// ---- libdecor ----------------------------------------------------------------

void decorError(libdecor*, libdecor_error, const char* message) {
    fprintf(stderr, "libdecor: %s\n", message);
}

libdecor_interface decorInterface;  // filled in by connectWayland

void frameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    followScale(native);
    int width = 0, height = 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height))
        width = height = 0;
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    if (!libdecor_configuration_get_window_state(configuration, &state))
        state = LIBDECOR_WINDOW_STATE_NONE;
    native->constrained =
        state & (LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN);
    takeConfiguredSize(native, width, height);
    nextSize(native, &width, &height);
    libdecor_state* size =
        libdecor_state_new(surfaceSide(width, native->scale), surfaceSide(height, native->scale));
    libdecor_frame_commit(frame, size, configuration);
    libdecor_state_free(size);
    native->configured = true;
}

void frameClose(libdecor_frame*, void* data) {
    onCloseRequest(static_cast<NativeWindow*>(data)->hwnd);
}

void frameCommit(libdecor_frame*, void* data) {
    wl_surface_commit(static_cast<NativeWindow*>(data)->surface);
}

void frameDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface frameInterface;  // filled in by connectWayland

// ---- xdg-shell (server-side decorations, and popups) -------------------------

// Taken when the configure is acknowledged (xdgSurfaceConfigure).
void toplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    native->configuredWidth = width;
    native->configuredHeight = height;
    native->constrained = false;
    const uint32_t* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof *state; ++i)
        if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN)
            native->constrained = true;
}

void toplevelClose(void* data, xdg_toplevel*) {
    onCloseRequest(static_cast<NativeWindow*>(data)->hwnd);
}

// Bound at the version the compositor offers: from 4 on, it may say how
// large a window can be (an output less its panels); the latest bounds
// stand for the next window.
void toplevelConfigureBounds(void*, xdg_toplevel*, int32_t width, int32_t height) {
    width = toldSide(width);
    height = toldSide(height);
    wl.boundsWidth = width > 0 && height > 0 ? width : 0;
    wl.boundsHeight = width > 0 && height > 0 ? height : 0;
}

void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose,
                                                toplevelConfigureBounds, toplevelCapabilities};

void xdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    xdg_surface_ack_configure(surface, serial);
    native->mapAnswered = native->mapped;
    followScale(native);
    takeConfiguredSize(native, native->configuredWidth, native->configuredHeight);
    native->configured = true;
}

const xdg_surface_listener xdgSurfaceListener = {xdgSurfaceConfigure};

// The answer may come again at any time (a user's choice): a window that
// has to draw its own decorations gets libdecor's frame.
void decorationConfigure(void* data, zxdg_toplevel_decoration_v1*, uint32_t mode) {
    NativeWindow* native = static_cast<NativeWindow*>(data);
    native->decorationMode = mode;
    bool clientSide = !native->popup && mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
    native->frameWanted = clientSide && !native->mapAnswered;
    native->undecoratedByAnswer = clientSide && native->mapAnswered;
}

const zxdg_toplevel_decoration_v1_listener decorationListener = {decorationConfigure};

// The window's toplevel, whoever made it; the surface stays.
void destroyRole(NativeWindow* native) {
    if (native->frame)
        libdecor_frame_unref(native->frame);
    if (native->decoration)
        zxdg_toplevel_decoration_v1_destroy(native->decoration);
    if (native->toplevel)
        xdg_toplevel_destroy(native->toplevel);
    if (native->xdgSurface)
        xdg_surface_destroy(native->xdgSurface);
    native->frame = nullptr;
    native->decoration = nullptr;
    native->toplevel = nullptr;
    native->xdgSurface = nullptr;
}

// ---- Connection --------------------------------------------------------------

bool connectEgl() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    wl.createWindowSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    if (!getPlatformDisplay || !wl.createWindowSurface ||
        !(hasExtension(clientExtensions, "EGL_EXT_platform_wayland") ||
          hasExtension(clientExtensions, "EGL_KHR_platform_wayland"))) {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "EGL has no Wayland platform (EGL_EXT_platform_wayland).");
        return false;
    }
    wl.eglDisplay = getPlatformDisplay(EGL_PLATFORM_WAYLAND_EXT, wl.display, nullptr);
    if (wl.eglDisplay == EGL_NO_DISPLAY) {
        failEgl("eglGetPlatformDisplayEXT");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(wl.eglDisplay, &major, &minor)) {
        failEgl("eglInitialize");
        wl.eglDisplay = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        failEgl("eglBindAPI");
        return false;
    }
    wl.presentOpaque =
        hasExtension(eglQueryString(wl.eglDisplay, EGL_EXTENSIONS), "EGL_EXT_present_opaque");
    return collectEglConfigs(wl.eglDisplay, EGL_WINDOW_BIT, "windows", wl.configs, kMaxFormats,
                             &wl.configCount);
}

// libdecor's context, for client-side frames: at the start where the
// compositor offers no xdg-decoration, else once it answers client-side.
bool startLibdecor() {
    if (wl.decorContext)
        return true;
    decorInterface = libdecor_interface{};
    decorInterface.error = decorError;
    frameInterface = libdecor_frame_interface{};
    frameInterface.configure = frameConfigure;
    frameInterface.close = frameClose;
    frameInterface.commit = frameCommit;
    frameInterface.dismiss_popup = frameDismissPopup;
    wl.decorContext = libdecor_new(wl.display, &decorInterface);
    if (!wl.decorContext) {
        fail(ERROR_LAYER_WINDOW_SYSTEM,
             "The compositor draws no decorations and libdecor cannot start.");
        return false;
    }
    return true;
}

void disconnectWayland();

void probeConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    *static_cast<bool*>(data) = true;
}

const xdg_surface_listener probeSurfaceListener = {probeConfigure};

void probeToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void probeToplevelClose(void*, xdg_toplevel*) {}

const xdg_toplevel_listener probeToplevelListener = {
    probeToplevelConfigure, probeToplevelClose, toplevelConfigureBounds, toplevelCapabilities};

// A compositor that tells bounds (xdg_wm_base 4) tells them with a
// toplevel's first configure: a toplevel that is never mapped asks, so
// that the first window's size can fit them from the start. Bounded: a
// compositor that never configures leaves the bounds unknown.
void askNewWindowBounds() {
    if (wl.wmBaseVersion < 4)
        return;
    wl_surface* surface = wl_compositor_create_surface(wl.compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(wl.wmBase, surface);
    bool configured = false;
    xdg_surface_add_listener(xdgSurface, &probeSurfaceListener, &configured);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &probeToplevelListener, nullptr);
    xdg_toplevel_set_app_id(toplevel, kAppId);
    wl_surface_commit(surface);
    for (int i = 0; i < 4 && !configured && roundtrip(); ++i) {
    }
    if (wl.lost)
        return;
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(xdgSurface);
    wl_surface_destroy(surface);
    flush();
}

// Why no compositor answers, naming the variable that is missing.
void failConnect(const char* name) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!name)
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "Cannot connect to a Wayland compositor: WAYLAND_DISPLAY is not set, and none "
             "answers at \"wayland-0\".");
    else if (!name[0])
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "Cannot connect to a Wayland compositor: WAYLAND_DISPLAY is empty.");
    else if (name[0] != '/' && !(runtime && runtime[0]))
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "Cannot connect to the Wayland compositor \"%s\": XDG_RUNTIME_DIR is not set.", name);
    else
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE, "Cannot connect to the Wayland compositor \"%s\".",
             name);
}

bool connectWayland() {
    memset(&wl, 0, sizeof wl);
    wl.eglDisplay = EGL_NO_DISPLAY;
    const char* name = getenv("WAYLAND_DISPLAY");
    wl.display = wl_display_connect(nullptr);
    if (!wl.display) {
        failConnect(name);
        return false;
    }
    wl.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    wl.registry = wl_display_get_registry(wl.display);
    wl_registry_add_listener(wl.registry, &registryListener, nullptr);
    // The globals, then what the bound ones tell at once (output modes,
    // seat capabilities).
    Answer answer = roundtripWithin(kConnectSeconds);
    if (answer == Answer::given)
        answer = roundtripWithin(kConnectSeconds);
    if (answer == Answer::none) {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "The Wayland compositor \"%s\" accepted the connection and did not answer within "
             "%g s.",
             name ? name : "wayland-0", kConnectSeconds);
        disconnectWayland();
        return false;
    }
    if (answer == Answer::lost) {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE, "The Wayland compositor closed the connection.");
        disconnectWayland();
        return false;
    }
    if (!wl.compositor || !wl.wmBase) {
        fail(ERROR_LAYER_DISPLAY_UNAVAILABLE,
             "The Wayland compositor offers no %s: it cannot show windows.",
             wl.compositor ? "xdg_wm_base (xdg-shell)" : "wl_compositor");
        disconnectWayland();
        return false;
    }
    if (!wl.xkb) {
        fail(ERROR_LAYER_WINDOW_SYSTEM, "xkbcommon cannot make a context.");
        disconnectWayland();
        return false;
    }
    if (!wl.decorationManager && !startLibdecor()) {
        disconnectWayland();
        return false;
    }
    if (!connectEgl()) {
        disconnectWayland();
        return false;
    }
    askNewWindowBounds();
    wl.connected = true;
    return true;
}

void disconnectWayland() {
    if (!wl.display)
        return;
    if (!wl.lost) {
        if (wl.eglDisplay != EGL_NO_DISPLAY) {
            deleteEglContexts(wl.eglDisplay, &wl.contexts);
            for (NativeWindow& native : wl.windows)
                if (native.inUse && native.eglSurface != EGL_NO_SURFACE)
                    eglDestroySurface(wl.eglDisplay, native.eglSurface);
            eglTerminate(wl.eglDisplay);
            eglReleaseThread();
        }
        for (NativeWindow& native : wl.windows) {
            if (!native.inUse)
                continue;
            if (native.eglWindow)
                wl_egl_window_destroy(native.eglWindow);
            destroyRole(&native);
            destroySurfaceScaling(native.viewport, native.fractionalScale);
            wl_surface_destroy(native.surface);
        }
        if (wl.decorContext)
            libdecor_unref(wl.decorContext);
        if (wl.keyboard)
            wl_keyboard_destroy(wl.keyboard);
        if (wl.pointer)
            wl_pointer_destroy(wl.pointer);
        if (wl.seat)
            wl_seat_destroy(wl.seat);
        for (Output& output : wl.outputs)
            if (output.output)
                destroyOutput(&output);
        if (wl.xdgOutputManager)
            zxdg_output_manager_v1_destroy(wl.xdgOutputManager);
        if (wl.viewporter)
            wp_viewporter_destroy(wl.viewporter);
        dropPresentation();
        if (wl.fractionalScaleManager)
            wp_fractional_scale_manager_v1_destroy(wl.fractionalScaleManager);
        if (wl.decorationManager)
            zxdg_decoration_manager_v1_destroy(wl.decorationManager);
        if (wl.wmBase)
            xdg_wm_base_destroy(wl.wmBase);
        if (wl.compositor)
            wl_compositor_destroy(wl.compositor);
        wl_registry_destroy(wl.registry);
        wl_display_flush(wl.display);
        wl_display_disconnect(wl.display);
    }
    // A lost compositor's objects are left as they are: the process ends.
    forgetPresentation();
    if (wl.keyState)
        xkb_state_unref(wl.keyState);
    if (wl.keymap)
        xkb_keymap_unref(wl.keymap);
    if (wl.xkb)
        xkb_context_unref(wl.xkb);
    memset(&wl, 0, sizeof wl);
    wl.eglDisplay = EGL_NO_DISPLAY;
}

// The screen's logical size at the scale a window on it draws at.
void screenSizeWayland(int* width, int* height) {
    *width = *height = 0;
    const Output* screen = screenOutput();
    if (!screen)
        return;
    logicalSize(screen, width, height);
    int scale = bufferScaleOf(screen);
    *width = bufferSide(*width, scale);
    *height = bufferSide(*height, scale);
}

// The largest outer size, in buffer pixels at the scale, whose client area
// and a frame of the Win32 metrics' size in surface units around it (as
// much as a compositor's or libdecor's title bar needs) fit an area of
// width x height surface units.
void fitOuterSize(int areaWidth, int areaHeight, int scale, int* width, int* height) {
    int grow = scale - kScaleUnit;  // rounded up: the frame fits
    *width = bufferSide(areaWidth, scale) - (grow * 2 * kFrameSize + kScaleUnit - 1) / kScaleUnit;
    *height = bufferSide(areaHeight, scale) -
              (grow * (2 * kFrameSize + kCaptionHeight) + kScaleUnit - 1) / kScaleUnit;
}

// The largest outer size of a window of the client's choosing: it fits the
// bounds the compositor gave for a new window, at the screen's scale; a
// compositor that gives none does not say either which output a window
// will be on, so it fits the smallest output, whichever that is.
void maxOuterSizeWayland(int* width, int* height) {
    *width = *height = 0;
    const Output* screen = screenOutput();
    if (wl.boundsWidth > 0 && screen) {
        int divisor = logicalInDevicePixels(screen) ? screen->scale : 1;
        fitOuterSize(wl.boundsWidth / divisor, wl.boundsHeight / divisor, bufferScaleOf(screen),
                     width, height);
        return;
    }
    bool first = true;
    for (const Output& output : wl.outputs) {
        int logicalWidth, logicalHeight, fitWidth, fitHeight;
        if (!output.output)
            continue;
        logicalSize(&output, &logicalWidth, &logicalHeight);
        if (logicalWidth <= 0 || logicalHeight <= 0)
            continue;  // not described yet
        fitOuterSize(logicalWidth, logicalHeight, bufferScaleOf(&output), &fitWidth, &fitHeight);
        if (first || fitWidth < *width)
            *width = fitWidth;
        if (first || fitHeight < *height)
            *height = fitHeight;
        first = false;
    }
}

// ---- Windows -----------------------------------------------------------------

bool decorateWithLibdecor(NativeWindow* native) {
    native->frame = libdecor_decorate(wl.decorContext, native->surface, &frameInterface, native);
    if (!native->frame) {
        fail(ERROR_LAYER_WINDOW_SYSTEM, "libdecor cannot decorate the window.");
        return false;
    }
    libdecor_frame_set_title(native->frame, native->title);
    libdecor_frame_set_app_id(native->frame, kAppId);
    if (native->fullscreen)
        libdecor_frame_set_fullscreen(native->frame, nullptr);
    return true;
}

bool newSurface(NativeWindow* native) {
    native->surface = wl_compositor_create_surface(wl.compositor);
    if (!native->surface)
        return false;
    wl_surface_add_listener(native->surface, &surfaceListener, native);
    if (wl.viewporter)
        native->viewport = wp_viewporter_get_viewport(wl.viewporter, native->surface);
    if (wl.viewporter && wl.fractionalScaleManager) {
        native->fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(
            wl.fractionalScaleManager, native->surface);
        wp_fractional_scale_v1_add_listener(native->fractionalScale, &fractionalScaleListener,
                                            native);
    }
    int width, height;
    nextSize(native, &width, &height);
    applySurfaceSize(native, width, height);
    return true;
}

bool createDrawable(NativeWindow* native, int format);
bool makeCurrentWayland(NativeWindow* native, EglContext* context);

// A window whose role was committed moves to a fresh surface (a new role
// must start without a buffer, and EGL does not take its surface being
// unmapped under it), with an EGL surface of its own, current where the old
// one was.
bool moveToNewSurface(NativeWindow* native) {
    wl_surface* oldSurface = native->surface;
    wp_viewport* oldViewport = native->viewport;
    wp_fractional_scale_v1* oldFractionalScale = native->fractionalScale;
    wl_egl_window* oldWindow = native->eglWindow;
    EGLSurface oldEglSurface = native->eglSurface;
    native->viewport = nullptr;
    native->fractionalScale = nullptr;
    native->eglWindow = nullptr;
    native->eglSurface = EGL_NO_SURFACE;
    native->enteredOutputs = 0;
    bool made = newSurface(native);
    if (!made)
        fail(ERROR_LAYER_WINDOW_SYSTEM, "The compositor gave no surface.");
    if (made && oldWindow)
        made = createDrawable(native, native->format);
    if (made && wl.currentWindow == native)
        made = makeCurrentWayland(native, wl.contexts.current);
    if (!made) {
        // The window stays on its old surface, without a role.
        if (native->eglSurface != EGL_NO_SURFACE)
            eglDestroySurface(wl.eglDisplay, native->eglSurface);
        if (native->eglWindow)
            wl_egl_window_destroy(native->eglWindow);
        destroySurfaceScaling(native->viewport, native->fractionalScale);
        if (native->surface)
            wl_surface_destroy(native->surface);
        native->surface = oldSurface;
        native->viewport = oldViewport;
        native->fractionalScale = oldFractionalScale;
        native->eglWindow = oldWindow;
        native->eglSurface = oldEglSurface;
        return false;
    }
    if (oldEglSurface != EGL_NO_SURFACE)
        eglDestroySurface(wl.eglDisplay, oldEglSurface);
    if (oldWindow)
        wl_egl_window_destroy(oldWindow);
    destroySurfaceScaling(oldViewport, oldFractionalScale);
    wl_surface_destroy(oldSurface);
    return true;
}

// The compositor answered client-side: the window's own toplevel gives way
// to libdecor's, on a fresh surface once the old one's role was committed;
// it is mapped at once where the window is shown, and its first configure
// lets swaps go on.
bool switchToLibdecor(NativeWindow* native) {
    native->frameWanted = false;
    destroyRole(native);
    if (native->roleCommitted && !moveToNewSurface(native))
        return false;
    native->decorationMode = ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
    native->mapped = false;
    native->mapAnswered = false;
    native->roleCommitted = false;
    native->configured = false;
    native->constrained = false;
    native->configuredWidth = native->configuredHeight = 0;
    if (!startLibdecor() || !decorateWithLibdecor(native))
        return false;
    if (native->shown) {
        libdecor_frame_map(native->frame);
        native->roleCommitted = true;
    }
    return true;
}

// Asks for server-side decorations and waits (bounded) for the answer, which
// comes with the first configure of the role's first commit.
void askServerSideDecorations(NativeWindow* native) {
    native->decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(wl.decorationManager, native->toplevel);
    zxdg_toplevel_decoration_v1_add_listener(native->decoration, &decorationListener, native);
    zxdg_toplevel_decoration_v1_set_mode(native->decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    wl_surface_commit(native->surface);
    native->roleCommitted = true;
    for (int i = 0; i < 4 && !native->decorationMode && roundtrip(); ++i) {
    }
}

bool createToplevel(NativeWindow* native) {
    if (wl.decorContext && !wl.decorationManager && !native->popup)
        return decorateWithLibdecor(native);
    native->xdgSurface = xdg_wm_base_get_xdg_surface(wl.wmBase, native->surface);
    xdg_surface_add_listener(native->xdgSurface, &xdgSurfaceListener, native);
    native->toplevel = xdg_surface_get_toplevel(native->xdgSurface);
    xdg_toplevel_add_listener(native->toplevel, &toplevelListener, native);
    xdg_toplevel_set_title(native->toplevel, native->title);
    xdg_toplevel_set_app_id(native->toplevel, kAppId);
    if (native->fullscreen)
        xdg_toplevel_set_fullscreen(native->toplevel, nullptr);
    if (!wl.decorationManager)
        return true;
    if (native->popup) {
        // No decorations at all: nothing of ours draws any either.
        native->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(
            wl.decorationManager, native->toplevel);
        zxdg_toplevel_decoration_v1_add_listener(native->decoration, &decorationListener, native);
        zxdg_toplevel_decoration_v1_set_mode(native->decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
        return true;
    }
    askServerSideDecorations(native);
    return !native->frameWanted || switchToLibdecor(native);
}

NativeWindow* createWindowWayland(HWND hwnd, const char* title, int x, int y, int width, int height,
                                  bool popup) {
    if (failIfGone("Creating the Wayland window"))
        return nullptr;
    NativeWindow* native = nullptr;
    for (NativeWindow& slot : wl.windows)
        if (!slot.inUse) {
            native = &slot;
            break;
        }
    if (!native) {
        fail(ERROR_NOT_ENOUGH_QUOTA, nullptr);
        return nullptr;
    }
    memset(native, 0, sizeof *native);
    native->hwnd = hwnd;
    native->popup = popup;
    snprintf(native->title, sizeof native->title, "%s", title ? title : "");
    native->width = width;
    native->height = height;
    native->scale = bufferScaleOf(screenOutput());
    native->eglSurface = EGL_NO_SURFACE;
    // Windows have no position on Wayland; a popup covering the screen asks
    // for the full-screen state.
    int screenWidth, screenHeight;
    screenSizeWayland(&screenWidth, &screenHeight);
    native->fullscreen =
        popup && x <= 0 && y <= 0 && x + width >= screenWidth && y + height >= screenHeight;
    if (!newSurface(native)) {
        fail(ERROR_LAYER_WINDOW_SYSTEM, "The compositor gave no surface.");
        return nullptr;
    }
    // In use from here: the roundtrip of the decoration answer may bring
    // events for the surface.
    native->inUse = true;
    if (!createToplevel(native)) {
        destroyRole(native);
        destroySurfaceScaling(native->viewport, native->fractionalScale);
        if (native->surface)
            wl_surface_destroy(native->surface);
        memset(native, 0, sizeof *native);
        return nullptr;
    }
    flush();
    if (failIfGone("Creating the Wayland window")) {
        native->inUse = false;
        return nullptr;
    }
    return native;
}

// Maps the window: the first commit of its role (unless the decoration
// answer made it), and the configure that lets it take a buffer (which the
// next SwapBuffers attaches).
void showWindowWayland(NativeWindow* native, bool show) {
    if (!native || !native->inUse || wl.lost || show == native->shown)
        return;
    native->shown = show;
    if (show) {
        if (native->roleCommitted && native->configured)
            return;
        native->configured = false;
        if (native->frame)
            libdecor_frame_map(native->frame);
        else
            wl_surface_commit(native->surface);
        native->roleCommitted = true;
        // Bounded: a compositor that never configures leaves the window unmapped.
        for (int i = 0; i < 8 && !native->configured && roundtrip(); ++i) {
        }
    } else {
        wl_surface_attach(native->surface, nullptr, 0, 0);
        wl_surface_commit(native->surface);
        // Unmapped: showing it again starts over with a first commit.
        native->roleCommitted = false;
        native->configured = false;
        native->mapped = false;
        native->mapAnswered = false;
        flush();
    }
}

// Floating windows take the size they draw at; a tiling compositor's next
// configure may set its own again, which pumpEvents then reports. A
// maximised or full-screen window is never made larger than its state.
void resizeWindowWayland(NativeWindow* native, int, int, int width, int height) {
    if (!native || !native->inUse || wl.lost)
        return;
    if (native->constrained && native->configuredWidth > 0) {
        int maxWidth = bufferSide(native->configuredWidth, native->scale);
        int maxHeight = bufferSide(native->configuredHeight, native->scale);
        width = width < maxWidth ? width : maxWidth;
        height = height < maxHeight ? height : maxHeight;
    }
    native->resizePending = false;
    native->width = width;
    native->height = height;
    applySurfaceSize(native, width, height);
    onResize(native->hwnd, width, height);
}

void destroyWindowWayland(NativeWindow* native) {
    if (!native || !native->inUse)
        return;
    if (wl.keyboardFocus == native)
        wl.keyboardFocus = nullptr;
    if (wl.pointerFocus == native)
        wl.pointerFocus = nullptr;
    if (!wl.lost) {
        if (wl.currentWindow == native) {
            eglMakeCurrent(wl.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            wl.currentWindow = nullptr;
            wl.contexts.current = nullptr;
        }
        if (native->eglSurface != EGL_NO_SURFACE)
            eglDestroySurface(wl.eglDisplay, native->eglSurface);
        if (native->eglWindow)
            wl_egl_window_destroy(native->eglWindow);
        destroyRole(native);
        destroySurfaceScaling(native->viewport, native->fractionalScale);
        wl_surface_destroy(native->surface);
        flush();
    }
    memset(native, 0, sizeof *native);
}

// ---- OpenGL ------------------------------------------------------------------

// The window's EGL surface on its wl_surface, at the size the surface has
// already been given.
bool createDrawable(NativeWindow* native, int format) {
    int width, height;
    nextSize(native, &width, &height);
    native->eglWindow = wl_egl_window_create(native->surface, width, height);
    if (!native->eglWindow) {
        fail(ERROR_LAYER_WINDOW_SYSTEM, "wl_egl_window_create failed.");
        return false;
    }
    const EGLint opaque[] = {EGL_PRESENT_OPAQUE_EXT, EGL_TRUE, EGL_NONE};
    const EGLint plain[] = {EGL_NONE};
    native->eglSurface =
        wl.createWindowSurface(wl.eglDisplay, wl.configs[format - 1], native->eglWindow,
                               wl.presentOpaque ? opaque : plain);
    if (native->eglSurface == EGL_NO_SURFACE) {
        failEgl("eglCreatePlatformWindowSurfaceEXT");
        wl_egl_window_destroy(native->eglWindow);
        native->eglWindow = nullptr;
        return false;
    }
    return true;
}

int formatCountWayland() {
    return wl.configCount;
}

void describeFormatWayland(int format, PIXELFORMATDESCRIPTOR* descriptor) {
    if (format < 1 || format > wl.configCount) {
        *descriptor = PIXELFORMATDESCRIPTOR{};
        return;
    }
    describeEglConfig(wl.eglDisplay, wl.configs[format - 1], descriptor);
}

bool setFormatWayland(NativeWindow* native, int format) {
    if (failIfGone("Setting the pixel format"))
        return false;
    if (format < 1 || format > wl.configCount || (native->format && native->format != format)) {
        fail(ERROR_INVALID_PIXEL_FORMAT, nullptr);
        return false;
    }
    if (native->format == format)
        return true;
    if (!createDrawable(native, format))
        return false;
    native->format = format;
    return true;
}

// The window's format is the one the layer checked: SetPixelFormat took it.
EglContext* createContextWayland(NativeWindow*, int format) {
    if (failIfGone("Creating the OpenGL context"))
        return nullptr;
    return createEglContext(wl.eglDisplay, &wl.contexts, wl.configs[format - 1]);
}

// Both or neither: the layer releases with two nulls.
bool makeCurrentWayland(NativeWindow* native, EglContext* context) {
    if (failIfGone("Making the OpenGL context current"))
        return false;
    if (!native) {
        releaseEglCurrent(wl.eglDisplay, &wl.contexts);
        wl.currentWindow = nullptr;
        return true;
    }
    if (!makeEglCurrent(wl.eglDisplay, &wl.contexts, native->eglSurface, context))
        return false;
    wl.currentWindow = native;
    // The benchmark measures drawing: a swap never waits for the
    // compositor's frame callback (unless the program asked otherwise).
    wl.swapIntervalTried = true;
    wl.swapIntervalSet =
        setEglSwapInterval(wl.eglDisplay, wl.configs[native->format - 1], swapIntervalChoice);
    return true;
}

// A lost compositor's EGL is not touched again: the record is only freed.
void deleteContextWayland(EglContext* context) {
    if (wl.contexts.current == context)
        wl.currentWindow = nullptr;
    deleteEglContext(wl.lost ? EGL_NO_DISPLAY : wl.eglDisplay, &wl.contexts, context);
}

bool swapBuffersWayland(NativeWindow* native) {
    if (failIfGone("Swapping the buffers"))
        return false;
    // A surface without its configure must not take a buffer; nothing of a
    // hidden window is seen anyway.
    if (wl.currentWindow != native || !native->shown || !native->configured)
        return true;
    // The swap's commit is the surface's next one.
    askFeedbackBeforeCommit(native->surface);
    if (!eglSwapBuffers(wl.eglDisplay, native->eglSurface)) {
        // A swap that failed because the compositor went away says so.
        if (!failIfGone("Swapping the buffers"))
            failEgl("eglSwapBuffers");
        return false;
    }
    native->mapped = true;
    return true;
}

// ---- Events ------------------------------------------------------------------

// Reads and dispatches what the compositor sent; with wait set, first blocks
// until it sends something or wakeFd() is readable.
void readEvents(bool wait) {
    while (wl_display_prepare_read(wl.display) != 0) {
        if (wl_display_dispatch_pending(wl.display) < 0) {
            wl.lost = true;
            return;
        }
        wait = false;  // events were pending: they are what we waited for
    }
    if (wl_display_flush(wl.display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(wl.display);
        wl.lost = true;
        return;
    }
    pollfd fds[2] = {{wl_display_get_fd(wl.display), POLLIN, 0}, {wakeFd(), POLLIN, 0}};
    // Interrupted by a signal: go on, the caller looks at it.
    int ready = poll(fds, wakeFd() >= 0 ? 2 : 1, wait ? -1 : 0);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(wl.display) < 0) {
            wl.lost = true;
            return;
        }
    } else {
        wl_display_cancel_read(wl.display);
    }
    if (wl_display_dispatch_pending(wl.display) < 0)
        wl.lost = true;
}

// Queued: only what was read already (EGL's swaps read the socket too).
bool pumpEventsWayland(PumpMode pump) {
    if (connectionGone())
        return false;
    if (pump != PumpMode::queued) {
        readEvents(pump == PumpMode::wait);
    } else if (wl_display_dispatch_pending(wl.display) < 0) {
        wl.lost = true;
    }
    if (connectionGone())
        return false;
    for (NativeWindow& native : wl.windows) {
        // A failed switch leaves the window without a role: it stays unmapped.
        if (native.inUse && native.frameWanted)
            switchToLibdecor(&native);
        if (native.inUse)
            followScale(&native);
        if (native.inUse && native.resizePending) {
            native.resizePending = false;
            native.width = native.pendingWidth;
            native.height = native.pendingHeight;
            onResize(native.hwnd, native.width, native.height);
        }
    }
    // What the handlers asked (acknowledgements, pongs) goes out with the
    // next swap or the next read's flush.
    return !connectionGone();
}

// The decorations of the first window, as the compositor answered last.
const char* decorationsInForce() {
    const NativeWindow* window = nullptr;
    for (const NativeWindow& native : wl.windows)
        if (native.inUse && !window)
            window = &native;
    if (window && window->frame)
        return wl.decorationManager
                   ? "client-side decorations (libdecor, as xdg-decoration answered)"
                   : "client-side decorations (libdecor)";
    if (window && window->popup)
        return "no decorations (a popup window)";
    if (!wl.decorationManager)
        return "client-side decorations (libdecor)";
    if (!window)
        return "server-side decorations asked (xdg-decoration)";
    if (window->decorationMode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE)
        return "server-side decorations (xdg-decoration)";
    if (window->undecoratedByAnswer)
        return "no decorations (xdg-decoration answered client-side while the window was shown)";
    if (window->decorationMode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE)
        return "no decorations (xdg-decoration answered client-side, libdecor failed)";
    return "server-side decorations asked (xdg-decoration, no answer)";
}

void describeWayland(PlatformDescription* description) {
    if (!wl.display || wl.lost) {
        snprintf(description->connection, sizeof description->connection,
                 "the connection to the Wayland compositor was lost");
        return;
    }
    const char* socket = getenv("WAYLAND_DISPLAY");
    snprintf(description->connection, sizeof description->connection, "display %s, %s, ",
             socket && socket[0] ? socket : "wayland-0", decorationsInForce());
    appendEglDescription(wl.eglDisplay, description->connection, sizeof description->connection);
    if (wl.swapIntervalTried)
        snprintf(description->swapControl, sizeof description->swapControl, "eglSwapInterval");
    description->swapIntervalSet = wl.swapIntervalSet ? 1 : 0;
}

}  // namespace

const Driver waylandDriver = {
    "wayland",
    connectWayland,
    disconnectWayland,
    screenSizeWayland,
    driverEntry<createWindowWayland>,
    driverEntry<showWindowWayland>,
    driverEntry<resizeWindowWayland>,
    driverEntry<destroyWindowWayland>,
    formatCountWayland,
    describeFormatWayland,
    driverEntry<setFormatWayland>,
    driverEntry<createContextWayland>,
    driverEntry<makeCurrentWayland>,
    driverEntry<deleteContextWayland>,
    driverEntry<swapBuffersWayland>,
    useEglFontBitmaps,
    pumpEventsWayland,
    describeWayland,
    "The connection to the Wayland compositor was lost.",
    maxOuterSizeWayland,
    eglProcAddress,
    &waylandPresentation,
    nullptr,
};

}  // namespace layer
