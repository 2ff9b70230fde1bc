// The layer's tests run each case in its own process under ctest (and all
// in one when run by hand), against a driver: off-screen (no DISPLAY), X11 on an Xvfb server of
// their own, or Wayland on a headless compositor of their own. Message sequences are checked as in
// Wine's message tests: one logging window procedure records what it receives, and tables of
// expected messages are compared with that log by checkSequence().
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform_test {

enum class DriverKind { Offscreen, X11, Wayland };
// Names the parameter "Offscreen" / "X11" / "Wayland" in test listings.
void PrintTo(DriverKind kind, std::ostream* out);

// An Xvfb of the test's own, on a display number that the server picks
// itself (-displayfd), with a 1920 x 1080 x 24 screen.
struct XvfbServer {
    pid_t pid = -1;
    int display = -1;
};

// Starts the server and waits until it accepts connections; sets DISPLAY.
// On failure returns false with the reason in *error.
bool startXvfb(XvfbServer* server, std::string* error);
// Ends the server (if running) and reaps it.
void stopXvfb(XvfbServer* server);

// A headless Wayland compositor of the test's own, in a fresh
// XDG_RUNTIME_DIR, with one 1920 x 1080 output: sway (tiling, with
// xdg-decoration: server-side decorations) or Weston (none: libdecor's
// client-side ones). Run as root, the compositor runs as nobody (sway
// refuses root); the test stays root and connects to its socket.
enum class CompositorKind { Sway, Weston };
struct WaylandServer {
    pid_t pid = -1;
    std::string runtimeDir;
};

// Starts the compositor and waits until it shows its output; sets
// XDG_RUNTIME_DIR, WAYLAND_DISPLAY (and SWAYSOCK for swaymsg) and unsets
// DISPLAY. On failure returns false with the reason in *error.
bool startCompositor(WaylandServer* server, CompositorKind kind, std::string* error);
// Ends the compositor (if running), reaps it and removes its runtime folder.
void stopCompositor(WaylandServer* server);

// Chooses the driver before any layer call: DISPLAY and WAYLAND_DISPLAY
// unset for Offscreen, a fresh Xvfb and DISPLAY pointing at it for X11, a
// fresh headless sway for Wayland. Each case ends with the layer torn
// down (layer::resetLayer) before its server stops, so the cases also run
// one after another in one process, as platform_tests run by hand does.
class LayerTest : public ::testing::TestWithParam<DriverKind> {
protected:
    void SetUp() override;
    void TearDown() override;
    bool onX11() const { return GetParam() == DriverKind::X11; }
    bool onWayland() const { return GetParam() == DriverKind::Wayland; }
    // A window system whose answers (configures, exposes) come a little later.
    bool onWindowSystem() const { return GetParam() != DriverKind::Offscreen; }

    XvfbServer xvfb;
    WaylandServer wayland;
};

// For cases that start no server: only the layer's teardown at the end.
class BareLayerTest : public ::testing::Test {
protected:
    void TearDown() override;
};

// For cases that only the X11 driver has.
class X11LayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    XvfbServer xvfb;
};

// For cases that only the Wayland driver has, under sway or under Weston.
class WaylandLayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    WaylandServer wayland;
};

class WestonLayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    WaylandServer wayland;
};

// Gives "Offscreen" / "X11" / "Wayland" as the parameter's part of the test name.
std::string driverKindName(const ::testing::TestParamInfo<DriverKind>& info);

#define INSTANTIATE_LAYER_TEST(suite)                                                  \
    INSTANTIATE_TEST_SUITE_P(Drivers, suite,                                           \
                             ::testing::Values(::platform_test::DriverKind::Offscreen, \
                                               ::platform_test::DriverKind::X11),      \
                             ::platform_test::driverKindName)

// The same with the Wayland driver too, for what a window system does.
#define INSTANTIATE_WINDOW_SYSTEM_TEST(suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Drivers, suite,                                                                            \
        ::testing::Values(::platform_test::DriverKind::Offscreen,                                  \
                          ::platform_test::DriverKind::X11, ::platform_test::DriverKind::Wayland), \
        ::platform_test::driverKindName)

// ---- Message log -----------------------------------------------------------

// Flags of an expected message, as in Wine's tables:
// { WM_SIZE, sent | wparam | lparam, SIZE_RESTORED, MAKELPARAM(w, h) }.
enum MessageFlags {
    sent = 0x1,      // reached the procedure directly, not through DispatchMessageA
    posted = 0x2,    // reached the procedure through DispatchMessageA
    wparam = 0x4,    // wParam must match
    lparam = 0x8,    // lParam must match
    optional = 0x10  // may be missing from the log
};

struct ExpectedMessage {
    UINT message;
    int flags;
    WPARAM wParam;
    LPARAM lParam;
};

struct LoggedMessage {
    HWND window;
    UINT message;
    bool sent;
    WPARAM wParam;
    LPARAM lParam;
};

// How the logging procedure answers the messages it records.
struct LogBehaviour {
    bool validatePaint = false;   // WM_PAINT goes to DefWindowProcA (which validates)
    bool destroyOnClose = false;  // WM_CLOSE goes to DefWindowProcA (which destroys)
    bool quitOnClose = false;     // WM_CLOSE posts the quit message (code 0)
};

extern LogBehaviour logBehaviour;

// Records every message, then answers it: WM_PAINT returns 0 without
// validating and WM_CLOSE returns 0 (unless logBehaviour says otherwise),
// everything else goes to DefWindowProcA.
LRESULT CALLBACK loggingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// DispatchMessageA, with what it delivers logged as posted.
LRESULT dispatchLogged(const MSG* message);

// Dispatches (logged) whatever the queue holds until nothing has come for
// quietMs: on X11 the server's answers to mapping a window (expose,
// configure) arrive a little later. Gives up after 3 s, as a window whose
// paint is never validated is never quiet.
void drainMessages(int quietMs);

const std::vector<LoggedMessage>& messageLog();
void clearMessageLog();

// Compares the log with the table, reports every difference with the
// context, and clears the log.
void checkSequence(const ExpectedMessage* expected, size_t count, const char* context);

template <size_t N>
void checkSequence(const ExpectedMessage (&expected)[N], const char* context) {
    checkSequence(expected, N, context);
}

// Runs GetMessageA-free message handling (PeekMessageA, TranslateMessage,
// the logging dispatch) until done() holds or ms milliseconds pass; true
// when done() held. Sets paint validation so that an idle window does not
// flood the log with WM_PAINT.
bool pumpUntil(const std::function<bool()>& done, int ms);
// Pumps for ms milliseconds.
void pumpFor(int ms);

// Whether the log holds the message (with wParam and lParam when given).
bool logged(UINT message);
bool loggedWith(UINT message, WPARAM wParam, LPARAM lParam);

// The logged messages of the given kinds, in order.
std::vector<LoggedMessage> loggedOf(std::initializer_list<UINT> kinds);

// The name of a message for failure texts ("WM_SIZE", or "0x1234").
std::string messageName(UINT message);

// ---- Windows ---------------------------------------------------------------

// Registers "LayerTestClass" with loggingWindowProc (once per process).
void registerLoggingClass();
constexpr const char* kLoggingClass = "LayerTestClass";

// CreateWindowExA of the logging class at 0, 0 with the outer size.
HWND createLoggingWindow(DWORD style, int width, int height);

// A window with a pixel format (ChoosePixelFormat of a double-buffered RGBA
// descriptor with 24 depth bits) and a current context.
struct GLWindow {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    int format = 0;
};
// Fails the test (ADD_FAILURE) and returns false when a step fails.
bool openGLWindow(GLWindow* gl, DWORD style, int width, int height);
void closeGLWindow(GLWindow* gl);

// The descriptor the program itself asks for.
PIXELFORMATDESCRIPTOR programDescriptor(DWORD flags);

// "code 1400: <FormatMessageA text>" for failure messages.
std::string lastErrorText();

}  // namespace platform_test
