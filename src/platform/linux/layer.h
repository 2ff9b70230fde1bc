// Inside the Linux layer: the Win32 logic (user, gdi, wgl, kernel parts) is
// written once and reaches the window system only through one Driver table.
// Drivers report what happens on their side through the on* calls below;
// the message queue itself never touches X, Wayland or EGL.
#pragma once

#include <stdint.h>

#include <type_traits>

#include "platform/linux/win32.h"
#include "platform/platform_info.h"

namespace layer {

// A driver's window and OpenGL context as the Win32 logic holds them. Each
// driver keeps its own records, derived from these, under names in its own
// file's unnamed namespace, so no two drivers define one type two ways.
struct DriverWindow {};
struct DriverContext {};

enum class PumpMode { queued, read, wait };

// The presentation feedback of a driver whose window system has it.
struct PresentationFeedback {
    // False, with the reason, when the compositor offers none.
    bool (*supported)(char* reason, int size);
    void (*clock)(char* name, int size, double* offsetSeconds);
    // The compositor's clock minus ours now, less the offset taken when it
    // was announced (0 for our own clock).
    double (*clockDrift)();
    // The next swap's commit asks for feedback carrying frame.
    void (*ask)(uint64_t frame);
    int (*take)(PresentationEvent* events, int capacity);
};

struct Driver {
    const char* name;
    // Opens the connection to the window system. On failure it has called
    // fail() with a code whose text says why, and returns false.
    bool (*connect)();
    // Drops the connection (process end, or after it was lost).
    void (*disconnect)();
    void (*screenSize)(int* width, int* height);

    // A native window with a client area of width x height (1..kMaxNativeSize each)
    // at x, y; popup windows have no decorations, and one that covers the
    // screen asks for the full-screen state. Null after fail().
    DriverWindow* (*createWindow)(HWND window, const char* title, int x, int y, int width,
                                  int height, bool popup);
    void (*showWindow)(DriverWindow* native, bool show);
    // Asks for a new client size; the driver reports it back with onResize
    // (at once, or when the window system confirms it).
    void (*resizeWindow)(DriverWindow* native, int x, int y, int width, int height);
    void (*destroyWindow)(DriverWindow* native);

    // Pixel formats, numbered 1..formatCount(); each described in Win32 terms.
    int (*formatCount)();
    void (*describeFormat)(int format, PIXELFORMATDESCRIPTOR* descriptor);
    // Makes the window's drawable use the format, even though the window
    // already exists. False after fail().
    bool (*setFormat)(DriverWindow* native, int format);
    // A compatibility-profile context for the window's format. Null after fail().
    DriverContext* (*createContext)(DriverWindow* native, int format);
    // Binds the context to the window's drawable; both null releases.
    bool (*makeCurrent)(DriverWindow* native, DriverContext* context);
    void (*deleteContext)(DriverContext* context);
    bool (*swapBuffers)(DriverWindow* native);
    // Fills count display lists from listBase with the glyphs of codes
    // first.. of the driver's default font, in the current context.
    bool (*useFontBitmaps)(DriverWindow* native, DWORD first, DWORD count, DWORD listBase);

    // Hands pending window-system events to the on* calls: with queued those
    // the driver's connection has read already, with read also what its
    // socket holds, with wait those after blocking until an event arrives or
    // wakeFd() is readable. False when the connection is lost (after
    // onConnectionLost()).
    bool (*pumpEvents)(PumpMode mode);

    // What the driver runs on, for --info and the results file: fills
    // connection (the display or device and its server or implementation),
    // swapControl (the extension or call that set the swap interval, empty
    // when there is none) and swapIntervalSet (1 when swapIntervalChoice took
    // effect on the current context). The layer has filled the rest and
    // zeroed these before the call. Null: nothing to add.
    void (*describe)(PlatformDescription* description);

    // What a lost connection's report says; null for the generic text of
    // ERROR_LAYER_CONNECTION_LOST, which names the X server.
    const char* connectionLostText;

    // The largest outer size (frame and caption of the Win32 metrics
    // included) of a window with a sizing frame or a caption; null for
    // Windows' own rule, the screen plus the frames.
    void (*maxOuterSize)(int* width, int* height);

    // The address of an OpenGL entry point of the current context's API
    // (glXGetProcAddressARB, eglGetProcAddress); null when unknown.
    void* (*procAddress)(const char* name);

    // Presentation feedback (platform_info.h); null where the window system
    // gives none to this driver, and then why not.
    const PresentationFeedback* presentation;
    const char* noPresentation;
};

namespace driver_entry {

// T, with a pointer to a driver's own window or context record taken as a
// pointer to its DriverWindow or DriverContext.
template <typename T>
using Outer = std::conditional_t<
    std::is_pointer_v<T> && std::is_base_of_v<DriverWindow, std::remove_pointer_t<T>>,
    DriverWindow*,
    std::conditional_t<
        std::is_pointer_v<T> && std::is_base_of_v<DriverContext, std::remove_pointer_t<T>>,
        DriverContext*, T>>;

template <typename F, F function>
struct Entry;

template <typename R, typename... A, R (*function)(A...)>
struct Entry<R (*)(A...), function> {
    static Outer<R> call(Outer<A>... arguments) {
        return function(static_cast<A>(arguments)...);
    }
};

}  // namespace driver_entry

// A driver function written for the driver's own records, as the Driver
// table takes it: the layer only ever hands a driver back what it made.
template <auto function>
constexpr auto driverEntry = &driver_entry::Entry<decltype(function), function>::call;

extern const Driver x11Driver;
extern const Driver waylandDriver;
extern const Driver offscreenDriver;

// The off-screen driver's EGL devices once it has tried to connect: the
// first capacity names (render node, or what the device is) and the one in
// use (-1: EGL's surfaceless platform, or none). Returns how many EGL lists.
int offscreenDevices(char (*names)[128], int capacity, int* inUse);

// What the program chose before the first window (platform_info.h): the
// window system, the off-screen EGL device by number (-1: the driver's
// choice) and the swap interval each driver sets when a context is made
// current (requestSwapInterval; 0 unless asked).
extern WindowSystemChoice windowSystemChoice;
extern int offscreenDeviceChoice;
extern int swapIntervalChoice;

// The one error funnel: sets the last error code and keeps the detail text
// that FormatMessageA gives for that code (printf format; null keeps the
// code's generic text).
void fail(DWORD code, const char* detailFormat, ...) __attribute__((format(printf, 2, 3)));

// CLOCK_MONOTONIC in nanoseconds, the clock of QueryPerformanceCounter.
int64_t monotonicNanoseconds();

// Whether a space-separated extension list (GLX's, EGL's) names the
// extension as a whole word; false for a null list.
bool hasExtension(const char* extensions, const char* name);

// What drivers report. All run on the program's thread, inside
// CreateWindowExA, ShowWindow, MoveWindow or GetMessageA.
void onResize(HWND window, int clientWidth, int clientHeight);  // sends WM_SIZE, invalidates
void onMinimized(HWND window);                                  // sends WM_SIZE 0 x 0
void onRestored(HWND window);                                   // sends WM_SIZE, invalidates
void onExpose(HWND window);                                     // invalidates
void onCloseRequest(HWND window);                               // sends WM_CLOSE
// A key press or release: the virtual key, the hardware scan code and, for a
// press, the character it types (0 for none), which TranslateMessage posts.
void onKey(HWND window, UINT virtualKey, UINT scanCode, bool pressed, char character);
void onMouseMove(HWND window, int x, int y, WPARAM keyState);
void onMouseButton(HWND window, UINT message, int x, int y, WPARAM keyState);
void onConnectionLost();

// Readable while a SIGINT, SIGTERM or SIGHUP waits to be delivered as
// WM_CLOSE; a driver blocking in pumpEvents polls it beside its own.
int wakeFd();

// The application's name for the window system (Wayland's app id, X11's
// WM_CLASS), whatever the executable is called.
constexpr const char* kAppId = "orbitarium";

// Window metrics the layer uses, as Wine's default theme has them.
constexpr int kFrameSize = 4;
constexpr int kCaptionHeight = 19;
// Largest window side handed to a driver. X request fields are 16-bit, and
// Mesa's software rasterisers crash on drawables beyond 16384 pixels a side
// (their largest viewport), so a larger Win32 window gets a drawable of this
// size.
constexpr int kMaxNativeSize = 16384;

}  // namespace layer
