// The message loop against the real queue (off-screen window, messages
// posted before the loop starts, endless paint) and the window procedure
// message by message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "run_records.h"
#include "startup_support.h"
#include "state/program_state.h"
#include "window/message_loop.h"
#include "window/window.h"

namespace {

using startup_test::ChildRun;

struct Posted {
    UINT message;
    WPARAM wParam;
};

// One run of the loop: expected lists the events in the form loopEvents gives them, and status is
// the loop's result as the child reports it, where a stop by the frame driver's -1 reads 255.
struct LoopCase {
    const char* name;
    int interactive;
    std::vector<Posted> posted;
    int framesUntilStop;  // the nth frame returns -1
    std::vector<std::string> expected;
    int status;
};

// The loop's part of the log: messages dispatched, frames drawn, quits
// posted and the wait's end.
std::vector<std::string> loopEvents(const std::string& log) {
    std::vector<std::string> events;
    bool inLoop = false;
    for (const std::string& line : startup_test::splitLines(log)) {
        // runLoop logs this marker just before the loop starts, so events from creating the window
        // are left out.
        if (line == "loop") {
            inLoop = true;
            continue;
        }
        if (!inLoop)
            continue;
        if (line.compare(0, 17, "DispatchMessageA ") == 0) {
            events.push_back(line.substr(17));
        } else if (line.compare(0, 10, "drawFrame ") == 0) {
            // Keeps what stands between the prefix and the word client, giving "frame 1" for an
            // advancing frame and "frame 0" for a plain redraw.
            events.push_back("frame " + line.substr(10, line.find(" client") - 10));
        } else if (line.compare(0, 15, "PostQuitMessage") == 0) {
            events.push_back("quit");
        } else if (line.compare(0, 12, "GetMessageA ") == 0 &&
                   line.compare(line.size() - 5, 5, " -> 1") != 0) {
            // Waits that returned 1 are dropped; one that returned 0 becomes "wait 0", the sign
            // that WM_QUIT was taken from the queue, and an error would show as "wait -1".
            events.push_back("wait " + line.substr(line.rfind(' ') + 1));
        } else if (line.compare(0, 7, "window ") == 0) {
            events.push_back(line);
        }
    }
    return events;
}

ChildRun runLoop(int interactive, const std::vector<Posted>& posted, int framesUntilStop,
                 const std::function<void()>& beforeLoop = nullptr) {
    // A child process gives each run its own message queue, window and global records, so a
    // leftover quit message cannot reach the next case.
    return startup_test::runInChild([&] {
        startup_test::arming.framesUntilStop = framesUntilStop;
        RunSettings.interactiveMode = interactive;
        WindowRequest.outerWidth = 200;
        WindowRequest.outerHeight = 150;
        WindowRequest.windowStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        // The 99 returned on failure is expected by no case, so a failed window is not mistaken
        // for a loop result.
        if (!openWindow())
            return 99;
        // Windows delivers posted messages in order and makes WM_PAINT only when no other message
        // waits, so the expected lists show paints after the posted messages.
        for (const Posted& p : posted) PostMessageA(WindowHandles.window, p.message, p.wParam, 0);
        // Runs before the marker is logged, so a quit posted here does not appear as an event.
        if (beforeLoop)
            beforeLoop();
        startup_test::logLine("loop");
        int status = runMessageLoop();
        // Asked before tearDown, to show whether the loop and its messages left the window
        // standing.
        startup_test::logLine("window %s", IsWindow(WindowHandles.window) ? "alive" : "gone");
        tearDown();
        return status;
    });
}

TEST(MessageLoop, FramesFollowMessagesAndTheRunEndsAsAsked) {
    const WPARAM drag = MK_LBUTTON;
    // The cases with a stop count of 100 end by a quit long before it. In normal mode the frame
    // follows the dispatched message even when that message posted a quit, so q gives quit, frame
    // 1, wait 0; in interactive mode q gives no frame. The 0x5 is MK_LBUTTON with MK_SHIFT, still
    // a drag.
    const LoopCase cases[] = {
        {"normal: every message gets one advancing frame; s, S, a change nothing",
         0,
         {{WM_CHAR, 's'}, {WM_CHAR, 'S'}, {WM_CHAR, 'a'}, {WM_CHAR, 'q'}},
         100,
         {"WM_CHAR 0x73", "frame 1", "WM_CHAR 0x53", "frame 1", "WM_CHAR 0x61", "frame 1",
          "WM_CHAR 0x71", "quit", "frame 1", "wait 0", "window alive"},
         0},
        {"normal: Q",
         0,
         {{WM_CHAR, 'Q'}},
         100,
         {"WM_CHAR 0x51", "quit", "frame 1", "wait 0", "window alive"},
         0},
        {"normal: Esc key through TranslateMessage",
         0,
         {{WM_KEYDOWN, VK_ESCAPE}},
         100,
         {"WM_KEYDOWN 0x1b", "frame 1", "WM_CHAR 0x1b", "quit", "frame 1", "wait 0",
          "window alive"},
         0},
        {"normal: the close box quits and leaves the window to the teardown",
         0,
         {{WM_CLOSE, 0}},
         100,
         {"WM_CLOSE 0x0", "quit", "frame 1", "wait 0", "window alive"},
         0},
        {"normal: mouse moves and endless paint, stopped by the frame driver",
         0,
         {{WM_MOUSEMOVE, 0}, {WM_MOUSEMOVE, drag}},
         4,
         {"WM_MOUSEMOVE 0x0", "frame 1", "WM_MOUSEMOVE 0x1", "frame 1", "WM_PAINT 0x0", "frame 1",
          "WM_PAINT 0x0", "frame 1", "window alive"},
         255},
        {"normal: the first frame stops the run at once",
         0,
         {},
         1,
         {"WM_PAINT 0x0", "frame 1", "window alive"},
         255},
        {"interactive: drag advances, paint redraws, plain move and other keys draw nothing",
         1,
         {{WM_MOUSEMOVE, 0}, {WM_MOUSEMOVE, drag}, {WM_CHAR, 's'}, {WM_MOUSEMOVE, drag | MK_SHIFT}},
         4,
         {"WM_MOUSEMOVE 0x0", "WM_MOUSEMOVE 0x1", "frame 1", "WM_CHAR 0x73", "WM_MOUSEMOVE 0x5",
          "frame 1", "WM_PAINT 0x0", "frame 0", "WM_PAINT 0x0", "frame 0", "window alive"},
         255},
        {"interactive: q quits without a frame",
         1,
         {{WM_CHAR, 'q'}},
         100,
         {"WM_CHAR 0x71", "quit", "wait 0", "window alive"},
         0},
        {"interactive: close box",
         1,
         {{WM_CLOSE, 0}},
         100,
         {"WM_CLOSE 0x0", "quit", "wait 0", "window alive"},
         0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run = runLoop(c.interactive, c.posted, c.framesUntilStop);
        EXPECT_EQ(loopEvents(run.log), c.expected);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
    }
}

// The quit message's code is the loop's result.
TEST(MessageLoop, QuitCodeIsTheResult) {
    // WM_QUIT is already waiting when the loop first asks, so the loop ends before a message or
    // frame, and the code 7 passes through as the status.
    ChildRun run = runLoop(0, {}, 100, [] { PostQuitMessage(7); });
    EXPECT_EQ(loopEvents(run.log), (std::vector<std::string>{"wait 0", "window alive"}));
    EXPECT_EQ(run.status, 7);
}

// One direct call of windowProc: toDefault says whether DefWindowProcA must see the message, quits
// whether a quit with code 0 is posted. Width and height are the client size afterwards; 1240 by
// 900 is the starting value, so rows with it check that the size is untouched.
struct ProcCase {
    const char* name;
    int interactive;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool toDefault;
    bool quits;
    int redraw;
    int advance;
    int width;
    int height;
};

TEST(WindowProc, EachMessageAsTheTableSays) {
    const LPARAM size800x600 = MAKELPARAM(800, 600);
    // Only bits 0-15 and 16-31 count, each unsigned.
    const LPARAM wideSize = static_cast<LPARAM>((uint64_t(0x1234) << 32) | 0x00030002u);
    // A zero width or height is raised to 1, so a minimised window stores 1 by 1. 65535 must come
    // back as it is; read as signed 16-bit values both words would be -1. wideSize holds 2 in the
    // low word and 3 in the next, with higher bits to be ignored.
    const ProcCase cases[] = {
        {"create", 0, WM_CREATE, 0, 0, false, false, 0, 0, 1240, 900},
        {"size", 0, WM_SIZE, SIZE_RESTORED, size800x600, false, false, 0, 0, 800, 600},
        {"minimised size", 0, WM_SIZE, SIZE_MINIMIZED, 0, false, false, 0, 0, 1, 1},
        {"zero width", 0, WM_SIZE, 0, MAKELPARAM(0, 700), false, false, 0, 0, 1, 700},
        {"zero height", 0, WM_SIZE, 0, MAKELPARAM(640, 0), false, false, 0, 0, 640, 1},
        {"largest size", 0, WM_SIZE, 0, MAKELPARAM(65535, 65535), false, false, 0, 0, 65535, 65535},
        {"size high bits", 0, WM_SIZE, 0, wideSize, false, false, 0, 0, 2, 3},
        {"paint", 0, WM_PAINT, 0, 0, false, false, 0, 0, 1240, 900},
        {"paint, interactive", 1, WM_PAINT, 0, 0, false, false, 1, 0, 1240, 900},
        {"Esc", 0, WM_CHAR, 0x1B, 0, false, true, 0, 0, 1240, 900},
        {"q", 0, WM_CHAR, 'q', 0, false, true, 0, 0, 1240, 900},
        {"Q", 1, WM_CHAR, 'Q', 0, false, true, 0, 0, 1240, 900},
        {"s", 0, WM_CHAR, 's', 0, true, false, 0, 0, 1240, 900},
        {"S", 0, WM_CHAR, 'S', 0, true, false, 0, 0, 1240, 900},
        {"close", 0, WM_CLOSE, 0, 0, false, true, 0, 0, 1240, 900},
        {"drag", 0, WM_MOUSEMOVE, MK_LBUTTON, 0, false, false, 1, 1, 1240, 900},
        {"drag, interactive", 1, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 0, false, false, 1, 1, 1240,
         900},
        {"plain move", 1, WM_MOUSEMOVE, 0, 0, true, false, 0, 0, 1240, 900},
        {"right-button move", 1, WM_MOUSEMOVE, MK_RBUTTON, 0, true, false, 0, 0, 1240, 900},
        {"Esc key press itself", 0, WM_KEYDOWN, VK_ESCAPE, 0, true, false, 0, 0, 1240, 900},
        {"destroy", 0, WM_DESTROY, 0, 0, true, false, 0, 0, 1240, 900},
    };
    HWND window = reinterpret_cast<HWND>(uintptr_t(0x1234));
    for (const ProcCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags and sizes left by the previous row are put back first; interactiveMode is set
        // after the restore so that the row's own value holds.
        restoreRunRecords();
        startup_test::resetArming();
        // With the marker on, kDefaultResult tells a forwarded message from one the procedure
        // answered with 0 itself.
        startup_test::arming.defaultMarker = true;
        startup_test::clearLog();
        RunSettings.interactiveMode = c.interactive;
        LRESULT result = windowProc(window, c.message, c.wParam, c.lParam);
        EXPECT_EQ(result, c.toDefault ? startup_test::kDefaultResult : 0);
        const std::string& log = startup_test::inMemoryLog();
        EXPECT_EQ(log.find("DefWindowProcA") != std::string::npos, c.toDefault) << log;
        // The newline is part of the search, so only the exit code 0 matches.
        EXPECT_EQ(log.find("PostQuitMessage 0\n") != std::string::npos, c.quits) << log;
        EXPECT_EQ(EventFlags.redrawRequested, c.redraw);
        EXPECT_EQ(EventFlags.advanceRequested, c.advance);
        EXPECT_EQ(ClientSize.clientWidth, c.width);
        EXPECT_EQ(ClientSize.clientHeight, c.height);
    }
}

}  // namespace
