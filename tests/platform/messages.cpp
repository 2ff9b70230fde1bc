// Message sequences on every driver: what CreateWindowExA sends, endless
// paint and what validates it, GetMessageA's order of priority, and signals
// that arrive as WM_CLOSE. The expected tables follow what Wine does.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "layer_fixture.h"

namespace platform_test {
namespace {

using Messages = LayerTest;

constexpr DWORD kOverlapped = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE;

// A visible overlapped window is shown before its first WM_SIZE and WM_MOVE.
TEST_P(Messages, VisibleOverlappedCreationSendsCreateShowThenClientSize) {
    HWND window = createLoggingWindow(kOverlapped, 300, 200);
    ASSERT_NE(window, nullptr) << lastErrorText();
    const ExpectedMessage expected[] = {
        {WM_NCCREATE, sent, 0, 0},
        {WM_CREATE, sent, 0, 0},
        {WM_SHOWWINDOW, sent | wparam, TRUE, 0},
        {WM_SIZE, sent | wparam | lparam, SIZE_RESTORED, MAKELPARAM(292, 173)},
        {WM_MOVE, sent | lparam, 0, MAKELPARAM(4, 23)},
    };
    checkSequence(expected, "CreateWindowExA, visible overlapped 300 x 200");
}

// A popup gets WM_SIZE and WM_MOVE right after WM_CREATE, and is shown last.
TEST_P(Messages, VisiblePopupCreationSendsSizeBeforeShow) {
    HWND window = createLoggingWindow(kPopup, 300, 200);
    ASSERT_NE(window, nullptr) << lastErrorText();
    const ExpectedMessage expected[] = {
        {WM_NCCREATE, sent, 0, 0},
        {WM_CREATE, sent, 0, 0},
        {WM_SIZE, sent | wparam | lparam, SIZE_RESTORED, MAKELPARAM(300, 200)},
        {WM_MOVE, sent | lparam, 0, MAKELPARAM(0, 0)},
        {WM_SHOWWINDOW, sent | wparam, TRUE, 0},
    };
    checkSequence(expected, "CreateWindowExA, visible popup 300 x 200");
}

// A hidden overlapped window learns its size when it is first shown; until
// then nothing is queued for it, not even WM_PAINT.
TEST_P(Messages, HiddenOverlappedGetsSizeWhenFirstShown) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW, 300, 200);
    ASSERT_NE(window, nullptr) << lastErrorText();
    const ExpectedMessage created[] = {
        {WM_NCCREATE, sent, 0, 0},
        {WM_CREATE, sent, 0, 0},
    };
    checkSequence(created, "CreateWindowExA, hidden overlapped 300 x 200");

    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        << "a hidden window has nothing to paint, got " << messageName(message.message);

    ShowWindow(window, SW_SHOW);
    const ExpectedMessage shown[] = {
        {WM_SHOWWINDOW, sent | wparam, TRUE, 0},
        {WM_SIZE, sent | wparam | lparam, SIZE_RESTORED, MAKELPARAM(292, 173)},
        {WM_MOVE, sent | lparam, 0, MAKELPARAM(4, 23)},
    };
    checkSequence(shown, "first ShowWindow of a hidden overlapped window");
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, (UINT)WM_PAINT);
}

// How a window procedure can make an invalid window valid.
enum class Validation { DefWindowProc, BeginEndPaint, ValidateRect };

Validation validation = Validation::DefWindowProc;

LRESULT CALLBACK validatingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return loggingWindowProc(window, message, wParam, lParam);
    loggingWindowProc(window, message, wParam, lParam);  // logs it; does not validate
    switch (validation) {
        case Validation::DefWindowProc:
            return DefWindowProcA(window, message, wParam, lParam);
        case Validation::BeginEndPaint: {
            PAINTSTRUCT paint;
            EXPECT_NE(BeginPaint(window, &paint), nullptr);
            EndPaint(window, &paint);
            return 0;
        }
        case Validation::ValidateRect:
            ValidateRect(window, nullptr);
            return 0;
    }
    return 0;
}

// WM_PAINT comes again and again while the procedure returns 0 without
// validating; each way of validating stops it until InvalidateRect.
TEST_P(Messages, PaintRepeatsUntilValidatedAndReturnsAfterInvalidateRect) {
    HWND window = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    clearMessageLog();

    MSG message;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
        ASSERT_EQ(message.message, (UINT)WM_PAINT) << "round " << i;
        EXPECT_EQ(message.hwnd, window);
        dispatchLogged(&message);
    }
    const ExpectedMessage paints[] = {
        {WM_PAINT, posted, 0, 0}, {WM_PAINT, posted, 0, 0}, {WM_PAINT, posted, 0, 0},
        {WM_PAINT, posted, 0, 0}, {WM_PAINT, posted, 0, 0},
    };
    checkSequence(paints, "WM_PAINT while not validated");

    const struct {
        Validation how;
        const char* name;
    } ways[] = {
        {Validation::DefWindowProc, "DefWindowProcA"},
        {Validation::BeginEndPaint, "BeginPaint/EndPaint"},
        {Validation::ValidateRect, "ValidateRect"},
    };
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = validatingProc;
    windowClass.lpszClassName = "ValidatingClass";
    ASSERT_NE(RegisterClassExA(&windowClass), 0) << lastErrorText();
    DestroyWindow(window);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        validation = way.how;
        window = CreateWindowExA(0, "ValidatingClass", "validating", kOverlapped, 0, 0, 200, 150,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr) << lastErrorText();
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
        ASSERT_EQ(message.message, (UINT)WM_PAINT);
        DispatchMessageA(&message);
        // The X server's expose of the new window (a tiling compositor's
        // size) may still come; it is validated the same way.
        if (onWindowSystem())
            drainMessages(200);
        EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            << "still queued after validating: " << messageName(message.message);

        ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "after InvalidateRect";
        EXPECT_EQ(message.message, (UINT)WM_PAINT);
        EXPECT_EQ(message.hwnd, window);
        DispatchMessageA(&message);
        EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            << "still queued after validating again: " << messageName(message.message);
        DestroyWindow(window);
        clearMessageLog();
    }
}

// WM_QUIT makes GetMessageA return 0 with the code in wParam, ahead of a
// pending paint, which still follows.
TEST_P(Messages, QuitComesAheadOfPendingPaint) {
    HWND window = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    PostQuitMessage(7);
    MSG message;
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
    EXPECT_EQ(message.message, (UINT)WM_QUIT);
    EXPECT_EQ(message.wParam, (WPARAM)7);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, (UINT)WM_PAINT);
}

// Synthesises a key press and release in the window through the X server,
// and waits until the layer has queued them.
void pressKeyThroughX(HWND window) {
    // Each case has its own Xvfb, so the title finds the one window.
    int status = system("xdotool search --name '^Layer test$' key --window %1 a >/dev/null 2>&1");
    ASSERT_EQ(status, 0) << "xdotool could not send a key to the window";
    MSG message;
    for (int i = 0; i < 500; ++i) {
        if (PeekMessageA(&message, window, WM_KEYUP, WM_KEYUP, PM_NOREMOVE))
            return;
        usleep(10000);
    }
    FAIL() << "the key press sent through X never reached the queue";
}

// Types a key with wtype (a virtual keyboard) into the focused window, and
// waits until the layer has queued its press and release. wtype runs while
// the layer reads the compositor: the keyboard exists only while it does.
void pressKeyThroughWayland(HWND window) {
    // A tiling compositor's size comes first; it is no input.
    drainMessages(200);
    ASSERT_EQ(system("wtype -s 200 a >/dev/null 2>&1 &"), 0);
    MSG message;
    for (int i = 0; i < 500; ++i) {
        if (PeekMessageA(&message, window, WM_KEYUP, WM_KEYUP, PM_NOREMOVE))
            return;
        usleep(10000);
    }
    FAIL() << "the key typed through the compositor never reached the queue";
}

// GetMessageA's order: posted messages, then WM_QUIT, then input, then
// paint, whatever order they came in. Input exists only in a window system.
TEST_P(Messages, GetMessageOrderIsPostedQuitInputPaint) {
    logBehaviour.validatePaint = onWayland();  // the key waits for a quiet window
    // A Wayland window is mapped (and can have the focus) once it shows a buffer.
    GLWindow gl;
    if (onWayland()) {
        ASSERT_TRUE(openGLWindow(&gl, kOverlapped, 200, 150));
        ASSERT_TRUE(SwapBuffers(gl.dc)) << lastErrorText();
    }
    HWND window = onWayland() ? gl.window : createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    if (onX11()) {
        ASSERT_NO_FATAL_FAILURE(pressKeyThroughX(window));
    } else if (onWayland()) {
        ASSERT_NO_FATAL_FAILURE(pressKeyThroughWayland(window));
        InvalidateRect(window, nullptr, FALSE);
    }
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 11, 12));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 21, 22));

    std::vector<UINT> expected = {WM_USER + 1, WM_USER + 2, WM_QUIT};
    if (onWindowSystem()) {
        expected.push_back(WM_KEYDOWN);
        expected.push_back(WM_KEYUP);
    }
    expected.push_back(WM_PAINT);

    std::vector<UINT> got;
    MSG message;
    for (size_t i = 0; i < expected.size(); ++i) {
        BOOL result = GetMessageA(&message, nullptr, 0, 0);
        ASSERT_NE(result, -1) << lastErrorText();
        EXPECT_EQ(result, message.message == WM_QUIT ? FALSE : TRUE)
            << messageName(message.message);
        got.push_back(message.message);
        if (message.message == WM_QUIT) {
            EXPECT_EQ(message.wParam, (WPARAM)3);
        } else {
            dispatchLogged(&message);
        }
    }
    std::string wanted, returned;
    for (UINT m : expected) wanted += " " + messageName(m);
    for (UINT m : got) returned += " " + messageName(m);
    EXPECT_EQ(returned, wanted);

    // Posted messages reach the procedure through DispatchMessageA, with
    // their parameters.
    clearMessageLog();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 5, 51, 52));
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    dispatchLogged(&message);
    const ExpectedMessage dispatched[] = {{WM_USER + 5, posted | wparam | lparam, 51, 52}};
    checkSequence(dispatched, "posted WM_USER+5");
}

// A termination signal raised while the program runs becomes WM_CLOSE for
// the window, sent inside the next GetMessageA.
TEST_P(Messages, SignalArrivesAsCloseInsideGetMessage) {
    HWND window = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    clearMessageLog();
    ASSERT_EQ(raise(SIGTERM), 0);
    MSG message;
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE) << lastErrorText();
    EXPECT_EQ(message.message, (UINT)WM_PAINT);
    const ExpectedMessage expected[] = {{WM_CLOSE, sent, 0, 0}};
    checkSequence(expected, "raise(SIGTERM), then GetMessageA");
}

// A second signal while the first still waits to become WM_CLOSE ends the
// process by the signal's default action, so a user can always get out of a
// stuck run with a second Ctrl-C. Once delivered, a signal is again a close.
TEST_P(Messages, SecondPendingSignalEndsProcess) {
    HWND window = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                raise(number);
                MSG message;
                GetMessageA(&message, nullptr, 0, 0);
                fprintf(stderr, "first delivered\n");
                raise(number);
                fprintf(stderr, "second pending\n");
                raise(number);
                _exit(0);
            },
            ::testing::KilledBySignal(number), "first delivered\nsecond pending\n")
            << strsignal(number);
    }
}

// The same while GetMessageA blocks: nothing is queued (the window has been
// validated) when another process sends SIGTERM.
TEST_P(Messages, SignalWakesBlockedGetMessageAsClose) {
    logBehaviour.validatePaint = true;
    logBehaviour.quitOnClose = true;
    HWND window = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    drainMessages(300);
    clearMessageLog();

    pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(200000);
        kill(parent, SIGTERM);
        _exit(0);
    }
    // Whatever the window system still sends is dispatched; the close
    // handler's quit message ends the loop.
    MSG message;
    BOOL result;
    while ((result = GetMessageA(&message, nullptr, 0, 0)) > 0) dispatchLogged(&message);
    int status;
    waitpid(child, &status, 0);
    EXPECT_EQ(result, FALSE) << lastErrorText();
    int closes = 0;
    for (const LoggedMessage& entry : messageLog()) {
        if (entry.message == WM_CLOSE) {
            ++closes;
            EXPECT_TRUE(entry.sent) << "WM_CLOSE is sent, not posted";
        }
    }
    EXPECT_EQ(closes, 1) << "WM_CLOSE from SIGTERM while GetMessageA waits";
    EXPECT_TRUE(IsWindow(window));
}

// The close box's path: a posted SC_CLOSE reaches DefWindowProcA, which
// sends WM_CLOSE; DefWindowProcA's WM_CLOSE destroys the window, which
// sends WM_DESTROY and WM_NCDESTROY and leaves the handle invalid.
TEST_P(Messages, CloseCommandSendsCloseThenDestroy) {
    logBehaviour.destroyOnClose = true;
    HWND window = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    clearMessageLog();
    ASSERT_TRUE(PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0));
    MSG message;
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
    dispatchLogged(&message);
    const ExpectedMessage expected[] = {
        {WM_SYSCOMMAND, posted | wparam, SC_CLOSE, 0},
        {WM_CLOSE, sent, 0, 0},
        {WM_DESTROY, sent, 0, 0},
        {WM_NCDESTROY, sent, 0, 0},
    };
    checkSequence(expected, "WM_SYSCOMMAND SC_CLOSE through DefWindowProcA");
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        << "a destroyed window still has " << messageName(message.message);
}

// Messages posted to a window are dropped with it; others stay queued.
TEST_P(Messages, DestroyWindowDropsItsPostedMessages) {
    logBehaviour.validatePaint = true;
    HWND doomed = createLoggingWindow(kOverlapped, 200, 150);
    HWND kept = createLoggingWindow(kOverlapped, 200, 150);
    ASSERT_NE(doomed, nullptr) << lastErrorText();
    ASSERT_NE(kept, nullptr) << lastErrorText();
    drainMessages(onWindowSystem() ? 200 : 0);
    ASSERT_TRUE(PostMessageA(doomed, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(kept, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(doomed, WM_USER + 3, 0, 0));
    clearMessageLog();
    ASSERT_TRUE(DestroyWindow(doomed));
    const ExpectedMessage destroyed[] = {
        {WM_DESTROY, sent, 0, 0},
        {WM_NCDESTROY, sent, 0, 0},
    };
    checkSequence(destroyed, "DestroyWindow");
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, (UINT)(WM_USER + 2));
    EXPECT_EQ(message.hwnd, kept);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_NE(message.hwnd, doomed) << messageName(message.message);
        dispatchLogged(&message);
    }
}

INSTANTIATE_WINDOW_SYSTEM_TEST(Messages);

}  // namespace
}  // namespace platform_test
