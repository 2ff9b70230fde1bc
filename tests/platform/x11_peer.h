// Helpers for the X11 driver's cases: a second client on the test's Xvfb
// (what a window manager, xdotool or a user's tool would be), and a message
// pump that runs until the layer has delivered what a case waits for.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "layer_fixture.h"

// After gtest: Xlib's macros (None, Bool, Status) must not reach its headers.
#include <X11/Xlib.h>

namespace x11_test {

// A second connection to $DISPLAY; closed when it goes out of scope.
struct Peer {
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    Display* display = nullptr;
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // x, y relative to the root window
};

// The top-level window named title (a child of the root, or deeper under a
// window manager's frame); 0 when there is none.
Window findWindowNamed(Display* display, const char* title);
Geometry geometryOf(Display* display, Window window);
// The window's only child (the layer's OpenGL drawable), 0 when none.
Window onlyChild(Display* display, Window window);

// The message pump and log queries of layer_fixture.h, as these cases use them.
using platform_test::logged;
using platform_test::loggedOf;
using platform_test::loggedWith;
using platform_test::pumpFor;
using platform_test::pumpUntil;

// Runs a shell command line with the test's DISPLAY; its exit status.
int run(const std::string& command);

// Waits (pumping) until the peer sees the window mapped and viewable.
bool waitViewable(Display* display, Window window, int ms);

// The 32-bit items of a window property, empty when it is missing.
std::vector<long> property(Display* display, Window window, const char* name);

// Starts openbox on the display and waits until it manages the screen;
// its process id, or -1 when it did not come up.
pid_t startWindowManager(Display* display);
void stopWindowManager(pid_t manager);

}  // namespace x11_test
