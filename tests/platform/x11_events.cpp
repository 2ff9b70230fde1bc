// The X11 driver's events as the window procedure sees them: outside
// resizes, the close box, destruction from outside, keys, mouse, iconify and
// a server that goes away. Input is driven for real (XTest through xdotool,
// requests from a second client) on the case's own Xvfb.
#include <X11/Xatom.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "x11_peer.h"

namespace {

using platform_test::closeGLWindow;
using platform_test::createLoggingWindow;
using platform_test::GLWindow;
using platform_test::LoggedMessage;
using platform_test::openGLWindow;
using namespace x11_test;

// Drives a layer window from a second X connection and checks what its window procedure logs. The
// cases open a window, find the same window through a Peer, clear the message log, provoke one
// change from outside and then pump messages until the expected entry turns up or the wait runs
// out. Clearing just before the change ties the entries to it, and pumping is needed because the
// layer's messages are handled on the test's own thread. The last two cases share a helper that
// kills the server under a running message loop.
class X11Events : public platform_test::X11LayerTest {};

// viewableWindow finds the layer's window by this title alone. The helpers that open windows are
// given no title here, so theirs must stay the same as this one.
constexpr const char* kTitle = "Layer test";

// The window as the peer sees it, mapped and viewable.
Window viewableWindow(Display* display) {
    Window window = 0;
    // The predicate stores what it finds, so window still holds 0 if the wait runs out and callers
    // need only one check. Pumping rather than sleeping keeps the layer handling its events
    // meanwhile.
    pumpUntil([&] { return (window = findWindowNamed(display, kTitle)) != 0; }, 3000);
    // A window that exists but does not become viewable is reported as 0 too, since input and
    // exposure need it on the screen.
    if (window && !waitViewable(display, window, 3000))
        return 0;
    return window;
}

struct Expected {
    UINT message;
    WPARAM wParam;
};

// Compares the logged messages of the table's kinds with the table.
void expectInput(std::initializer_list<UINT> kinds, const std::vector<Expected>& expected,
                 const char* context) {
    // The whole log of these kinds goes into the text first, so that a mismatch at one index still
    // shows the full sequence.
    std::vector<LoggedMessage> got = loggedOf(kinds);
    std::string text;
    for (const LoggedMessage& entry : got) {
        char line[96];
        snprintf(line, sizeof line, "\n    %s wParam=0x%lx lParam=0x%lx",
                 platform_test::messageName(entry.message).c_str(), (unsigned long)entry.wParam,
                 (unsigned long)entry.lParam);
        text += line;
    }
    // Stops before the loop when the counts differ, which keeps got[i] in range. A fatal failure
    // leaves only this function: the calling case goes on with its next line.
    ASSERT_EQ(got.size(), expected.size()) << context << ", got:" << text;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << context << " #" << i << ", got:" << text;
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << context << " #" << i << ", got:" << text;
        EXPECT_FALSE(got[i].sent) << context << " #" << i << ": input comes through the queue";
    }
}

TEST_F(X11Events, ResizeFromOutsideIsSentAsWmSizeAndTheDrawableFollows) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 250));
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window window = viewableWindow(peer.display);
    ASSERT_NE(window, 0u);
    Window drawable = onlyChild(peer.display, window);
    ASSERT_NE(drawable, 0u) << "SetPixelFormat gives the window an OpenGL child";

    platform_test::clearMessageLog();
    XResizeWindow(peer.display, window, 200, 120);
    // XSync returns once the server has processed the resize, so the wait below does not depend on
    // when Xlib would flush the request.
    XSync(peer.display, False);
    ASSERT_TRUE(pumpUntil([] { return logged(WM_SIZE); }, 3000));
    std::vector<LoggedMessage> sizes = loggedOf({WM_SIZE});
    // Exactly one: a single outside resize must not be reported twice, for instance once for the
    // window and once for its OpenGL child.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_TRUE(sizes[0].sent) << "WM_SIZE is sent, not queued";
    EXPECT_EQ(sizes[0].wParam, WPARAM(SIZE_RESTORED));
    // The X window is the client area, so the size asked for arrives whole, with no frames or
    // caption taken off. Packed, 200 x 120 is 0x007800C8: width in the low word, height in the
    // high one.
    EXPECT_EQ(sizes[0].lParam, MAKELPARAM(200, 120));
    RECT client;
    ASSERT_TRUE(GetClientRect(gl.window, &client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 120);

    // Waited for separately, because the peer asks the server for the child's size, and that can
    // change later than the moment WM_SIZE is logged.
    EXPECT_TRUE(pumpUntil(
        [&] {
            Geometry child = geometryOf(peer.display, drawable);
            return child.width == 200 && child.height == 120;
        },
        3000))
        << "the OpenGL drawable keeps covering the client area";
    closeGLWindow(&gl);
}

TEST_F(X11Events, UncoveredWindowPaintsAgain) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150));
    Peer peer;
    ASSERT_TRUE(peer.display);
    ASSERT_NE(viewableWindow(peer.display), 0u);
    // Lets the paints that come with showing the window pass before the log is cleared, so that
    // the idle check sees only what comes after them.
    pumpFor(100);
    platform_test::clearMessageLog();
    pumpFor(100);
    ASSERT_FALSE(logged(WM_PAINT)) << "validated and idle, the window does not paint";

    // Another window covers part of the OpenGL drawable and goes away.
    XSetWindowAttributes attributes = {};
    // Override-redirect keeps any window manager out of it, so the cover lies exactly where it is
    // put: from 20,20 to 80,60, inside the 192 x 123 client.
    attributes.override_redirect = True;
    Window cover =
        XCreateWindow(peer.display, DefaultRootWindow(peer.display), 20, 20, 60, 40, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(peer.display, cover);
    XSync(peer.display, False);
    pumpFor(50);
    // Drops whatever mapping the cover caused. A WM_PAINT logged from here on belongs to its
    // removal.
    platform_test::clearMessageLog();
    XDestroyWindow(peer.display, cover);
    XSync(peer.display, False);
    EXPECT_TRUE(pumpUntil([] { return logged(WM_PAINT); }, 3000));
    closeGLWindow(&gl);
}

TEST_F(X11Events, CloseBoxAndOutsideDestructionReachTheProcedureAsWmClose) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150));
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window xWindow = viewableWindow(peer.display);
    ASSERT_NE(xWindow, 0u);

    // What a window manager sends for its close box.
    platform_test::clearMessageLog();
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = xWindow;
    close.xclient.message_type = XInternAtom(peer.display, "WM_PROTOCOLS", False);
    // Format 32 makes the data an array of longs, the form in which the protocol atom and the time
    // are stored below.
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(peer.display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is the layer and not this peer.
    XSendEvent(peer.display, xWindow, False, NoEventMask, &close);
    XSync(peer.display, False);
    ASSERT_TRUE(pumpUntil([] { return logged(WM_CLOSE); }, 3000));
    std::vector<LoggedMessage> closes = loggedOf({WM_CLOSE});
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].window, gl.window);
    EXPECT_TRUE(closes[0].sent);
    EXPECT_TRUE(IsWindow(gl.window)) << "a procedure that returns 0 keeps its window";

    // Another client destroys the X window under a current context. A frame
    // drawn before the layer hears of it goes nowhere; the program then gets
    // a close request, and the window's later calls fail cleanly.
    platform_test::clearMessageLog();
    XDestroyWindow(peer.display, xWindow);
    XSync(peer.display, False);
    glClear(GL_COLOR_BUFFER_BIT);
    // The result is not checked: no message has been pumped since the destruction, so the layer
    // may not know of it yet. Only the call after WM_CLOSE has to fail.
    SwapBuffers(gl.dc);
    ASSERT_TRUE(pumpUntil([] { return logged(WM_CLOSE); }, 3000));
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_FALSE(SwapBuffers(gl.dc));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    closeGLWindow(&gl);
    pumpFor(50);

    // The driver carries on with new windows.
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150));
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(SwapBuffers(gl.dc)) << platform_test::lastErrorText();
    closeGLWindow(&gl);
}

TEST_F(X11Events, KeysArriveAsKeyMessagesAndTranslateToCharacters) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_TRUE(window) << platform_test::lastErrorText();
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window xWindow = viewableWindow(peer.display);
    ASSERT_NE(xWindow, 0u);
    // Shown, it has the keyboard (no window manager here to hand it over),
    // even with the pointer elsewhere.
    ASSERT_EQ(run("xdotool mousemove 900 700"), 0);
    // Key events go to the focus window, so typing before the focus has arrived would lose the
    // first keys.
    EXPECT_TRUE(pumpUntil(
        [&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(peer.display, &focus, &revert);
            return focus == xWindow;
        },
        3000));

    platform_test::clearMessageLog();
    ASSERT_EQ(run("xdotool key Escape q keydown Shift_L key q keyup Shift_L key Return Left F5"),
              0);
    // Seven keys are released: Escape, q, q under Shift, Shift, Return, Left and F5. The last
    // event is F5's release, so once seven are logged the sequence is complete.
    ASSERT_TRUE(pumpUntil([] { return loggedOf({WM_KEYUP}).size() >= 7; }, 3000));
    // Key messages carry the key, 'Q' with or without Shift; only WM_CHAR tells the two apart.
    // Each character stands between its key's press and release, because it is made when the press
    // is translated.
    expectInput({WM_KEYDOWN, WM_KEYUP, WM_CHAR},
                {
                    {WM_KEYDOWN, VK_ESCAPE},
                    {WM_CHAR, 0x1B},
                    {WM_KEYUP, VK_ESCAPE},
                    {WM_KEYDOWN, 'Q'},
                    {WM_CHAR, 'q'},
                    {WM_KEYUP, 'Q'},
                    {WM_KEYDOWN, VK_SHIFT},
                    {WM_KEYDOWN, 'Q'},
                    {WM_CHAR, 'Q'},
                    {WM_KEYUP, 'Q'},
                    {WM_KEYUP, VK_SHIFT},
                    {WM_KEYDOWN, VK_RETURN},
                    {WM_CHAR, '\r'},
                    {WM_KEYUP, VK_RETURN},
                    // Keys that type nothing give no WM_CHAR.
                    {WM_KEYDOWN, VK_LEFT},
                    {WM_KEYUP, VK_LEFT},
                    {WM_KEYDOWN, 0x74 /* VK_F5 */},
                    {WM_KEYUP, 0x74},
                },
                "Escape, q, Shift+q, Return, Left, F5");

    // The scan code is the key's hardware code (Escape is 1 on PC keyboards),
    // and a release has the transition bits set.
    std::vector<LoggedMessage> keys = loggedOf({WM_KEYDOWN, WM_KEYUP});
    ASSERT_FALSE(keys.empty());
    // Bits 16 to 23 of lParam hold the scan code. keys[0] is Escape's press and keys[1] its
    // release, since the filter leaves out the WM_CHAR between them.
    EXPECT_EQ((keys[0].lParam >> 16) & 0xff, 1);
    EXPECT_EQ(keys[0].window, window);
    EXPECT_NE(DWORD(keys[1].lParam) & 0xC0000000u, 0u);
    DestroyWindow(window);
}

TEST_F(X11Events, DragsCarryTheButtonStateAndPlainMotionDoesNot) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 250);
    ASSERT_TRUE(window) << platform_test::lastErrorText();
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window xWindow = viewableWindow(peer.display);
    ASSERT_NE(xWindow, 0u);
    Geometry client = geometryOf(peer.display, xWindow);
    // xdotool moves the pointer in screen coordinates. With the client's corner at 0,0 they equal
    // client coordinates, which the lParam checks below rely on.
    ASSERT_EQ(client.x, 0);
    ASSERT_EQ(client.y, 0);

    platform_test::clearMessageLog();
    ASSERT_EQ(run("xdotool mousemove 40 30 mousedown 1 mousemove 80 60 mouseup 1 "
                  "mousemove 90 70 mousedown 3 mousemove 100 80 mouseup 3"),
              0);
    ASSERT_TRUE(pumpUntil([] { return logged(WM_RBUTTONUP); }, 3000));
    // wParam is the button state after the event: a press includes its own button and a release no
    // longer does. The move from 80,60 to 90,70 falls between the drags and so carries 0.
    expectInput({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP},
                {
                    {WM_MOUSEMOVE, 0},
                    {WM_LBUTTONDOWN, MK_LBUTTON},
                    {WM_MOUSEMOVE, MK_LBUTTON},
                    {WM_LBUTTONUP, 0},
                    {WM_MOUSEMOVE, 0},
                    {WM_RBUTTONDOWN, MK_RBUTTON},
                    {WM_MOUSEMOVE, MK_RBUTTON},
                    {WM_RBUTTONUP, 0},
                },
                "move, left drag, move, right drag");
    EXPECT_TRUE(loggedWith(WM_MOUSEMOVE, 0, MAKELPARAM(40, 30)));
    EXPECT_TRUE(loggedWith(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(80, 60)));
    EXPECT_TRUE(loggedWith(WM_LBUTTONUP, 0, MAKELPARAM(80, 60)));
    DestroyWindow(window);
}

TEST_F(X11Events, UnmappedFromOutsideIsMinimizedAndMappedAgainIsRestored) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_TRUE(window) << platform_test::lastErrorText();
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window xWindow = viewableWindow(peer.display);
    ASSERT_NE(xWindow, 0u);

    platform_test::clearMessageLog();
    XUnmapWindow(peer.display, xWindow);
    XSync(peer.display, False);
    // The minimize has to be seen before the window is mapped again, so that the two changes are
    // handled one at a time.
    ASSERT_TRUE(pumpUntil([] { return loggedWith(WM_SIZE, SIZE_MINIMIZED, 0); }, 3000));
    XMapWindow(peer.display, xWindow);
    XSync(peer.display, False);
    // The restored size is the client's: 200 - 2 * 4 = 192 wide and 150 - 2 * 4 - 19 = 123 high.
    ASSERT_TRUE(
        pumpUntil([] { return loggedWith(WM_SIZE, SIZE_RESTORED, MAKELPARAM(192, 123)); }, 3000));
    EXPECT_EQ(loggedOf({WM_SIZE}).size(), 2u);

    // Hiding the window ourselves is no minimize.
    platform_test::clearMessageLog();
    ShowWindow(window, SW_HIDE);
    // Waits until the server itself shows the window unmapped, and then pumps a little longer.
    // Without both, a missing WM_SIZE could just mean that the unmap event had not arrived yet.
    pumpUntil(
        [&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(peer.display, xWindow, &attributes) &&
                   attributes.map_state == IsUnmapped;
        },
        3000);
    pumpFor(100);
    EXPECT_FALSE(logged(WM_SIZE));
    DestroyWindow(window);
}

TEST_F(X11Events, WindowManagerIconifyIsMinimizedAndActivationRestores) {
    Peer peer;
    ASSERT_TRUE(peer.display);
    // Started before the window is created, so that the manager is there to frame it when it is
    // mapped.
    pid_t manager = startWindowManager(peer.display);
    ASSERT_GT(manager, 0) << "openbox did not start (scripts/setup.sh test)";
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_TRUE(window) << platform_test::lastErrorText();
    Window xWindow = viewableWindow(peer.display);
    ASSERT_NE(xWindow, 0u);
    pumpFor(100);
    RECT before;
    ASSERT_TRUE(GetClientRect(window, &before));
    EXPECT_EQ(before.right, 192) << "the manager's frame goes around the client area";
    EXPECT_EQ(before.bottom, 123);

    platform_test::clearMessageLog();
    std::string id = std::to_string(xWindow);
    ASSERT_EQ(run("xdotool windowminimize " + id), 0);
    EXPECT_TRUE(pumpUntil([] { return loggedWith(WM_SIZE, SIZE_MINIMIZED, 0); }, 3000));
    ASSERT_EQ(run("xdotool windowactivate " + id + " 2>/dev/null"), 0);
    EXPECT_TRUE(
        pumpUntil([] { return loggedWith(WM_SIZE, SIZE_RESTORED, MAKELPARAM(192, 123)); }, 3000));
    EXPECT_EQ(loggedOf({WM_SIZE}).size(), 2u) << "one minimize, one restore";
    DestroyWindow(window);
    stopWindowManager(manager);
}

// Kills the server while the program loops (drawing each WM_PAINT, or
// blocked in GetMessageA) and checks that the loop ends at once with -1 and
// that every later call fails cleanly.
void killServerMidLoop(platform_test::XvfbServer* xvfb, bool drawing) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 160, 120));
    {
        Peer peer;  // closed before the server goes: its own Xlib would exit
        ASSERT_TRUE(peer.display);
        ASSERT_NE(viewableWindow(peer.display), 0u);
    }
    // When drawing, the paint is left unvalidated, so WM_PAINT keeps coming and the loop stays
    // busy. Otherwise the one paint asked for below is validated, the queue runs empty and
    // GetMessageA blocks.
    platform_test::logBehaviour.validatePaint = !drawing;
    InvalidateRect(gl.window, nullptr, FALSE);

    // A GetMessageA that never notices the loss hangs the case until the
    // test's timeout ends it.
    pid_t server = xvfb->pid;
    std::thread killer([&] {
        // 300 ms gives the loop time to settle into drawing or blocking before the server dies.
        usleep(300 * 1000);
        kill(server, SIGKILL);
        int status = 0;
        // Reaps the killed server so that no zombie is left, trying again when a signal interrupts
        // the wait.
        while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
        }
    });
    MSG message;
    BOOL result;
    int paints = 0;
    // Both 0 (WM_QUIT) and -1 (failure) end the loop; result keeps which of them it was for the
    // check below.
    while ((result = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        platform_test::dispatchLogged(&message);
        if (message.message == WM_PAINT && drawing) {
            glClear(GL_COLOR_BUFFER_BIT);
            SwapBuffers(gl.dc);
            ++paints;
        }
    }
    // The thread uses locals of this function by reference, so it must end before they do. Once
    // joined, the server is known to be dead and reaped.
    killer.join();
    // The process has been waited for, so its number may be reused and must not stay in the
    // fixture's record.
    xvfb->pid = -1;

    EXPECT_EQ(result, -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_LAYER_CONNECTION_LOST));
    if (drawing) {
        // Shows that the loop really was drawing when the connection went, and did not merely
        // wait.
        EXPECT_GT(paints, 0);
    }
    char text[256] = {};
    // A count above 0 means the layer's own error code has a text for the program to report.
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, text,
                             sizeof text, nullptr),
              0u);

    // Everything after that fails (or does nothing) without touching the
    // dead display.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);
    EXPECT_FALSE(SwapBuffers(gl.dc));
    EXPECT_FALSE(createLoggingWindow(WS_OVERLAPPEDWINDOW, 200, 150));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_LAYER_CONNECTION_LOST));
    closeGLWindow(&gl);
}

TEST_F(X11Events, KilledServerWhileDrawingEndsGetMessageWithMinusOne) {
    killServerMidLoop(&xvfb, true);
}

TEST_F(X11Events, KilledServerWhileWaitingEndsGetMessageWithMinusOne) {
    killServerMidLoop(&xvfb, false);
}

}  // namespace
