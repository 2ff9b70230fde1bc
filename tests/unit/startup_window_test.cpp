// Window, pixel format and rendering context through the program's whole
// body, off-screen: the exact calls and their order, each failing step with
// its report, the start-up lines before it and the teardown of what existed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "startup_support.h"
#include "state/program_state.h"
#include "window/window.h"

namespace {

using startup_test::ChildRun;
using startup_test::SystemText;

// Values the run decides for itself, read back from the log.
struct Observed {
    std::string format = "?";
    std::string renderer = "?";
};

// The last arrow counts, and the 4 skips its own characters, so "ChoosePixelFormat dc ... -> 7"
// gives "7". A line without an arrow gives an empty string.
std::string valueAfterArrow(const std::string& line) {
    size_t arrow = line.rfind(" -> ");
    return arrow == std::string::npos ? "" : line.substr(arrow + 4);
}

// A value whose line never appears keeps its "?". That is harmless for a run that fails early,
// because the expected entries using it lie past the failing call and are cut off. If a call is
// logged twice, the later line wins.
Observed observe(const std::string& log) {
    Observed seen;
    for (const std::string& line : startup_test::splitLines(log)) {
        // 18 is the length of the name with its trailing space, so a longer name with the same
        // beginning does not match. A line shorter than that simply compares unequal.
        if (line.compare(0, 18, "ChoosePixelFormat ") == 0)
            seen.format = valueAfterArrow(line);
        if (line.compare(0, 12, "glGetString ") == 0)
            seen.renderer = valueAfterArrow(line);
    }
    return seen;
}

// Only the flags vary between runs. The rest pins the descriptor at 40 bytes, 24 colour bits and
// 24 depth bits, with every other field zero.
std::string descriptor(unsigned flags) {
    char text[128];
    snprintf(text, sizeof text, "size=40 version=1 flags=0x%x type=0 color=24 depth=24 others=0",
             flags);
    return text;
}

// The program's calls from the start to the message loop's first wait, for
// a run without options (or with -s when stereo is set).
std::vector<std::string> startupCalls(const Observed& seen, bool stereo, const char* size) {
    // The two values differ only in bit 0x2, PFD_STEREO, which is how -s must show up in both the
    // choose and the set call.
    std::string pfd = descriptor(stereo ? 0x27 : 0x25);
    char classLine[256];
    // The size comes from sizeof because the structure holds pointers and handles, whose width
    // depends on the target.
    snprintf(classLine, sizeof classLine,
             "RegisterClassExA size=%zu style=0x3 proc=windowProc extra=0,0 instance=module "
             "icon=iconApp cursor=cursor brush=brush menu=null class=Orbitarium small=iconLogo",
             sizeof(WNDCLASSEXA));
    // Positions in this list matter: FailureCase::callsMade and the limits in startupLines count
    // from it. RegisterClassExA is the 6th entry, CreateWindowExA the 8th, GetDC the 9th and
    // glGetString the 14th. Adding or removing a call here means renumbering both.
    return {
        "GetModuleHandleA null",
        "LoadIconA null 32512",
        "LoadCursorA null 32512",
        "GetStockObject 0",
        "LoadIconA null 32517",
        classLine,
        "GetModuleHandleA null",
        std::string("CreateWindowExA ex=0x0 class=Orbitarium title=Orbitarium style=0x10cf0000 "
                    "at=0,0 size=") +
            size + " parent=null menu=null instance=module param=null",
        "GetDC window",
        "ChoosePixelFormat dc " + pfd + " -> " + seen.format,
        "SetPixelFormat dc " + seen.format + " " + pfd,
        "wglCreateContext dc",
        "wglMakeCurrent dc rc",
        "glGetString 0x1f01 -> " + seen.renderer,
    };
}

// The reverse of creation: the context goes first, then the device context, and the window they
// depend on last.
const std::vector<std::string> kFullTeardown = {"wglDeleteContext rc", "ReleaseDC window dc",
                                                "DestroyWindow window"};
const char kAfter[] = "after window=null dc=null rc=null";
// The off-screen driver's own line, printed when it makes its first window.
const char kOffscreenNotice[] =
    "No X display (DISPLAY is not set): drawing off-screen through EGL\n";

// arm runs inside the child, after runInChild has reset the arming, so a setting made by one run
// cannot reach the next. The "after" line is logged once the program's body has returned, and
// shows whether teardown also cleared the stored handles.
ChildRun runProgram(const std::vector<std::string>& args, const std::function<void()>& arm) {
    return startup_test::runInChild([&] {
        arm();
        int status = startup_test::runProgram("orbitarium", args);
        startup_test::logLine("after window=%s dc=%s rc=%s", WindowHandles.window ? "set" : "null",
                              WindowHandles.deviceContext ? "set" : "null",
                              WindowHandles.renderingContext ? "set" : "null");
        return status;
    });
}

// The first list is taken by value, so the caller's copy stays unchanged and constants such as
// kFullTeardown can be passed as either argument.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(OpenWindow, CallsInOrderThenFirstFrameAndTeardown) {
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "-s" : "no options");
        // With framesUntilStop at 1 the wrapped drawFrame draws nothing and returns -1 on its
        // first call, which ends the message loop after one frame.
        ChildRun run =
            runProgram(stereo ? std::vector<std::string>{"-s"} : std::vector<std::string>{},
                       [] { startup_test::arming.framesUntilStop = 1; });
        Observed seen = observe(run.log);
        // atoi turns the "?" of a missing log line into 0, so this also fails when no format was
        // chosen at all. Without it, the comparisons below would only set the read-back value
        // against itself.
        EXPECT_GT(atoi(seen.format.c_str()), 0);
        std::vector<std::string> expected = startupCalls(seen, stereo, "1248x927");
        // The client size follows from the outer size: 1248 - 2 * 4 = 1240 wide and 927 - 2 * 4 -
        // 19 = 900 high.
        expected = concat(expected, {"GetMessageA null 0 0 -> 1", "DispatchMessageA WM_PAINT 0x0",
                                     "drawFrame 1 client=1240x900"});
        expected = concat(expected, kFullTeardown);
        expected.push_back(kAfter);
        std::vector<std::string> calls;
        for (const std::string& line : startup_test::splitLines(run.log)) {
            // Messages passed on to DefWindowProcA are dropped, so this test does not fix their
            // number or their place among the other calls.
            if (line.compare(0, 15, "DefWindowProcA ") != 0)
                calls.push_back(line);
        }
        // Comparing whole lists catches a missing, extra or reordered call, not just a wrong
        // argument.
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(run.err, std::string("Polygons in scene: 62464\n") + kOffscreenNotice +
                               "Client area of window: 1240 x 900 pixels\n"
                               "Pixel Format of window: " +
                               seen.format + "\nOpenGL Renderer: " + seen.renderer + "\n");
        EXPECT_EQ(run.out, "");
        // An exit status keeps only the low eight bits, so -1 arrives as 255.
        EXPECT_EQ(run.status, 255);  // the frame driver's -1
    }
}

TEST(OpenWindow, NullRendererPrintsAsNull) {
    ChildRun run = runProgram({}, [] {
        startup_test::arming.framesUntilStop = 1;
        startup_test::arming.rendererNull = true;
    });
    // Only the format is taken from the log here. The renderer text is written out below, so the
    // test does not depend on how the wrapper logs a null string.
    Observed seen = observe(run.log);
    EXPECT_EQ(run.err, std::string("Polygons in scene: 62464\n") + kOffscreenNotice +
                           "Client area of window: 1240 x 900 pixels\n"
                           "Pixel Format of window: " +
                           seen.format + "\nOpenGL Renderer: (null)\n");
    EXPECT_EQ(run.status, 255);
}

// Each row has one cause: either failingCall names a call to fail by injection, or it is null and
// setUp creates the conditions for a real failure. In both kinds, code is the last error the
// report must carry.
struct FailureCase {
    const char* name;
    // Used twice: as the number printed after "WIN32 ERROR in line" and as the key for messageOf.
    int step;
    const char* failingCall;  // injected; null for a real failure
    DWORD code;
    SystemText text;
    std::function<void()> setUp;  // a real cause, in the child
    // The failing call is included in the count, since it is logged too. GetDC is the 9th start-up
    // call, so its row says 9.
    size_t callsMade;             // start-up calls up to the failing one
    std::vector<std::string> teardown;
};

// Order of the start-up lines: polygons, client area (after the window
// exists), pixel format (after it is chosen), renderer (after the context
// is current).
std::string startupLines(size_t callsMade, const Observed& seen) {
    std::string lines = "Polygons in scene: 62464\n";
    // CreateWindowExA is call 8, so a count of exactly 8 means it failed and neither line was
    // printed. Any higher count means the window exists.
    if (callsMade > 8) {
        lines += kOffscreenNotice;
        lines += "Client area of window: 1240 x 900 pixels\n";
    }
    // The same rule applies to ChoosePixelFormat, call 10: a count of 10 is its own failure, and
    // from 11 on the format has been printed.
    if (callsMade > 10)
        lines += "Pixel Format of window: " + seen.format + "\n";
    // Among the failure rows only the GetMessageA one, with 15 calls, gets this far.
    if (callsMade > 14)
        lines += "OpenGL Renderer: " + seen.renderer + "\n";
    return lines;
}

// The keys are the numbers the program prints in its report. A row with a step not listed here
// gets "?" and fails the comparison of standard error.
const char* messageOf(int step) {
    switch (step) {
        case 442:
            return "Cannot create window class";
        case 446:
            return "Cannot create window";
        case 452:
            return "Cannot create device context";
        case 455:
            return "Cannot create pixel format";
        case 458:
            return "Cannot set pixel format";
        case 460:
            return "Cannot create OpenGL context";
        case 463:
            return "Cannot make OpenGL context current";
        case 473:
            return "GetMessage() failed";
        default:
            return "?";
    }
}

TEST(OpenWindow, EachFailingStepReportsOnceAndTearsDownWhatExisted) {
    // Shared by the failures between GetDC and a successful wglCreateContext: at that point there
    // is a device context to release but no rendering context to delete.
    const std::vector<std::string> dcAndWindow = {"ReleaseDC window dc", "DestroyWindow window"};
    // The teardown column grows with the progress made: nothing before the window exists, then the
    // window, then the device context as well, and the full list once a context has been created.
    const FailureCase cases[] = {
        {"class",
         442,
         "RegisterClassExA",
         ERROR_CLASS_ALREADY_EXISTS,
         SystemText::fixed,
         nullptr,
         6,
         {}},
        {"window",
         446,
         "CreateWindowExA",
         ERROR_NOT_ENOUGH_MEMORY,
         SystemText::fixed,
         nullptr,
         8,
         {}},
        {"device context",
         452,
         "GetDC",
         ERROR_INVALID_WINDOW_HANDLE,
         SystemText::fixed,
         nullptr,
         9,
         {"DestroyWindow window"}},
        {"choose format", 455, "ChoosePixelFormat", ERROR_INVALID_PIXEL_FORMAT, SystemText::fixed,
         nullptr, 10, dcAndWindow},
        {"set format", 458, "SetPixelFormat", ERROR_INVALID_PIXEL_FORMAT, SystemText::fixed,
         nullptr, 11, dcAndWindow},
        {"create context", 460, "wglCreateContext", ERROR_NO_SYSTEM_RESOURCES, SystemText::fixed,
         nullptr, 12, dcAndWindow},
        {"make current", 463, "wglMakeCurrent", ERROR_INVALID_HANDLE, SystemText::fixed, nullptr,
         13, kFullTeardown},
        {"get message", 473, "GetMessageA", ERROR_LAYER_CONNECTION_LOST, SystemText::fixed, nullptr,
         15, kFullTeardown},
        // The layer's own texts, for an injected code and for real causes.
        {"make current, layer text", 463, "wglMakeCurrent", ERROR_INVALID_HANDLE, SystemText::real,
         nullptr, 13, kFullTeardown},
        {"class exists for real",
         442,
         nullptr,
         ERROR_CLASS_ALREADY_EXISTS,
         SystemText::real,
         [] {
             // Logging is off here because this extra RegisterClassExA belongs to the test and
             // would otherwise appear in the compared call list.
             startup_test::withoutLog([] {
                 WNDCLASSEXA other = {};
                 other.cbSize = sizeof other;
                 other.lpfnWndProc = DefWindowProcA;
                 // Only the name has to collide. The program's own registration under the same
                 // name then fails with ERROR_CLASS_ALREADY_EXISTS.
                 other.lpszClassName = "Orbitarium";
                 RegisterClassExA(&other);
             });
         },
         6,
         {}},
        {"no display for real",
         446,
         nullptr,
         ERROR_LAYER_DISPLAY_UNAVAILABLE,
         SystemText::real,
         [] { setenv("DISPLAY", ":9999", 1); },
         8,
         {}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run = runProgram({}, [&] {
            startup_test::arming.failingCall = c.failingCall;
            startup_test::arming.errorCode = c.code;
            startup_test::arming.systemText = c.text;
            // A fallback: if the expected failure does not happen, the run still ends at its first
            // frame and the test fails on the comparison.
            startup_test::arming.framesUntilStop = 1;
            // Injected rows leave setUp empty, and calling an empty std::function would throw.
            if (c.setUp)
                c.setUp();
        });
        Observed seen = observe(run.log);
        std::vector<std::string> all = startupCalls(seen, false, "1248x927");
        // This becomes entry 15 and survives the cut below only in the GetMessageA row.
        all.push_back("GetMessageA null 0 0 -> -1");
        // Keeps the calls up to and including the failing one. A callsMade of 9, for example, ends
        // the list at "GetDC window".
        std::vector<std::string> expected(all.begin(), all.begin() + c.callsMade);
        // The format read back from the log would match whatever was logged, so the failure value
        // 0 is written out here instead.
        if (c.step == 455)
            expected.back() = "ChoosePixelFormat dc " + descriptor(0x25) + " -> 0";
        // The fixed text can be built from the code. The layer's own wording is taken from the
        // log, so the test checks that it reaches standard error unchanged without repeating it
        // here.
        std::string systemText = c.text == SystemText::fixed
                                     ? "System text for " + std::to_string(c.code) + ".\n"
                                     : startup_test::loggedSystemText(run.log);
        char formatLine[200];
        snprintf(formatLine, sizeof formatLine,
                 "FormatMessageA flags=0x1000 source=null code=%u lang=0x400 "
                 "buffer=SystemMessageText size=1024 args=null -> text",
                 c.code);
        // The error is read and turned into text before any teardown call, because later Win32
        // calls may overwrite the last error. The "?" stands for the text, which is checked
        // through standard error.
        expected = concat(expected, {"GetLastError -> " + std::to_string(c.code), formatLine,
                                     "SystemText " + std::string("?")});
        expected = concat(expected, c.teardown);
        expected.push_back(kAfter);

        std::vector<std::string> calls;
        for (const std::string& line : startup_test::splitLines(run.log)) {
            if (line.compare(0, 15, "DefWindowProcA ") == 0)
                continue;
            // Replaces the logged text with the same placeholder as in the expected list.
            calls.push_back(line.compare(0, 11, "SystemText ") == 0 ? "SystemText ?" : line);
        }
        EXPECT_EQ(calls, expected);
        // Without this, an empty layer text would let the comparison below pass with no
        // explanation printed.
        EXPECT_FALSE(systemText.empty());
        // An X display that cannot be opened gets one line on what to do.
        const std::string hint = c.code == ERROR_LAYER_DISPLAY_UNAVAILABLE
                                     ? "Hint: unset DISPLAY to draw off-screen, or use "
                                       "--window-system=offscreen (--list-devices shows what "
                                       "can be reached)\n"
                                     : "";
        // Full equality also proves that the report appears once, after the start-up lines and
        // with nothing behind it.
        EXPECT_EQ(run.err, startupLines(c.callsMade, seen) + "WIN32 ERROR in line " +
                               std::to_string(c.step) + ":\n" + messageOf(c.step) + "\n" +
                               systemText + hint);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 255);
    }
}

// Without a system text the whole report line is left out.
TEST(OpenWindow, FailureWithoutSystemTextPrintsNothing) {
    // One failure during start-up and one in the message loop, so the rule is checked at both
    // places that report.
    for (const char* call : {"GetDC", "GetMessageA"}) {
        SCOPED_TRACE(call);
        ChildRun run = runProgram({}, [&] {
            startup_test::arming.failingCall = call;
            startup_test::arming.systemText = SystemText::none;
        });
        Observed seen = observe(run.log);
        // The start-up lines already printed remain, and the status still shows the failure even
        // though no report was written.
        EXPECT_EQ(run.err, startupLines(std::string(call) == "GetDC" ? 9 : 15, seen));
        EXPECT_EQ(run.status, 255);
    }
}

// Outer size and style from the command line; the client area follows from
// the frame (4) and caption (19) metrics, or is the whole size for a popup.
TEST(StartUp, ClientAreaFromTheCommandLine) {
    struct SizeCase {
        std::vector<std::string> args;
        const char* created;
        const char* client;
    };
    // For a framed window, 800x600 leaves 800 - 8 = 792 by 600 - 8 - 19 = 573. With -fs the style
    // is a popup without frame or caption, so the client area equals the outer size, and -w still
    // sets that size.
    const SizeCase cases[] = {
        {{}, "style=0x10cf0000 at=0,0 size=1248x927", "1240 x 900"},
        {{"-w", "800x600"}, "style=0x10cf0000 at=0,0 size=800x600", "792 x 573"},
        {{"-fs"}, "style=0x90000000 at=0,0 size=1920x1080", "1920 x 1080"},
        {{"-fs", "-w", "640x480"}, "style=0x90000000 at=0,0 size=640x480", "640 x 480"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.client);
        ChildRun run = runProgram(c.args, [] { startup_test::arming.framesUntilStop = 1; });
        std::string client = c.client;
        // Must be built before frameLine, whose replace call changes client itself from "792 x
        // 573" to "792x573".
        std::string clientLine = "Client area of window: " + client + " pixels\n";
        EXPECT_NE(run.err.find(clientLine), std::string::npos) << run.err;
        EXPECT_NE(run.log.find(c.created), std::string::npos) << run.log;
        // The size events keep ClientSize at the client area.
        std::string frameLine = "drawFrame 1 client=" + client.replace(client.find(" x "), 3, "x");
        EXPECT_NE(run.log.find(frameLine), std::string::npos) << run.log;
        EXPECT_EQ(run.status, 255);
    }
}

}  // namespace
