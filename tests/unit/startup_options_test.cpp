// The option scan through the program's whole body: each command line runs
// in a child whose window class registration fails without a system text,
// so the run stops right after the scan and the polygon line; the child then
// reports the settings and window request the scan left.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/long_option_scan.h"
#include "app/program.h"
#include "startup_support.h"
#include "state/long_options.h"
#include "state/program_state.h"

namespace {

using startup_test::ChildRun;

// The settings and window request expected after a scan, with the values an empty command line
// gives as defaults. A test takes a fresh copy, applies its row's change and compares the whole
// set, so a field the row does not touch must still hold its default.
struct Settings {
    double reportInterval = 2.0;
    int slices = 32;
    int stacks = 32;
    int stereo = 0;
    int immediate = 0;
    int interactive = 0;
    int lowColor = 0;
    int maxFrames = 0;
    // The default adds to 1240 x 900 and comes to 1248 x 927. A -w value gets no such addition:
    // 800x600 is expected as exactly 800 x 600.
    int outerWidth = 1240 + 2 * 4;
    int outerHeight = 900 + 2 * 4 + 19;
    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
};

// Expected and actual settings both pass through this one format, so the tests can compare two
// strings and a failure prints every field. The leading "state " is what loggedState searches for,
// so the two must change together.
std::string describe(const Settings& s) {
    char text[256];
    // 17 significant digits tell any two different doubles apart, so a report interval that is off
    // in its last bit still shows up as a difference.
    snprintf(text, sizeof text,
             "state interval=%.17g slices=%d stacks=%d stereo=%d immediate=%d interactive=%d "
             "lowColor=%d maxFrames=%d outer=%dx%d style=0x%08x",
             s.reportInterval, s.slices, s.stacks, s.stereo, s.immediate, s.interactive, s.lowColor,
             s.maxFrames, s.outerWidth, s.outerHeight, s.style);
    return text;
}

// Reads the program's globals, so it has to run in the child, after programMain has returned. The
// parent's copies of these globals do not change when the child's scan writes them.
Settings currentSettings() {
    Settings s;
    s.reportInterval = RunSettings.reportInterval;
    s.slices = RunSettings.sphereSlices;
    s.stacks = RunSettings.sphereStacks;
    s.stereo = RunSettings.stereoMode;
    s.immediate = RunSettings.immediateMode;
    s.interactive = RunSettings.interactiveMode;
    s.lowColor = RunSettings.lowColorMode;
    s.maxFrames = RunSettings.maxFrames;
    s.outerWidth = WindowRequest.outerWidth;
    s.outerHeight = WindowRequest.outerHeight;
    s.style = WindowRequest.windowStyle;
    return s;
}

// Runs the program once in a child and returns its status, output and log. The status is
// programMain's return value cut to 8 bits by the exit, so -1 arrives as 255. The lambda may
// capture by reference because runInChild waits for the child before it returns.
ChildRun scan(const char* programName, const std::vector<std::string>& args) {
    return startup_test::runInChild([&] {
        // Armed inside the body on purpose: runInChild resets the arming in the child just before
        // it calls the body, so anything set earlier would be lost.
        startup_test::arming.failingCall = "RegisterClassExA";
        startup_test::arming.systemText = startup_test::SystemText::none;
        int status = startup_test::runProgram(programName, args);
        // Reached when programMain returns. A run that ends the process during the scan, such as
        // -h, leaves no state line, and the usage test relies on that.
        startup_test::logLine("%s", describe(currentSettings()).c_str());
        return status;
    });
}

// Finds the line that scan logged among the lines of the wrapped system calls. The placeholder
// cannot equal any describe() text, so a run that ended early fails a comparison of settings
// instead of passing by chance.
std::string loggedState(const std::string& log) {
    for (const std::string& line : startup_test::splitLines(log)) {
        if (line.compare(0, 6, "state ") == 0)
            return line;
    }
    return "(no state)";
}

// The style expected after -fs. It replaces the default overlapped style as a whole, and a later
// -w changes the size but leaves this style in place.
constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE;

// One command line and everything it should cause: the full standard output, the warnings that
// open standard error, and the change to the default settings.
struct OptionCase {
    // Without the program name, which scan passes separately as argv[0].
    std::vector<std::string> args;
    const char* echoes;
    // Edits a default Settings into the expected one. An empty lambda therefore states that the
    // options leave every default as it was.
    std::function<void(Settings&)> change;
    // One line on standard error for each argument the scan ignored, ahead
    // of the polygon line.
    const char* warnings = "";
};

// The expected counts follow the root of p / 61, rounded down but at least 1. 243 / 61 is just
// below 4 and gives 1, 244 / 61 is 4 and gives 2, 1000 / 61 is about 16.4 and gives 4. The
// saturated 2147483647 / 61 has a root of about 5933.4 and gives 5933.
void slices(Settings& s, int n) {
    s.slices = s.stacks = n;
}

// Each row runs in its own child, so rows cannot influence one another and may stand in any order.
// Options match by their first letters and in either case, as -ic, -btx and -FS show. A value that
// is refused leaves the default in force and adds a warning.
const std::vector<OptionCase> kOptionCases = {
    {{}, "", [](Settings&) {}},
    // A consumed value is still seen by the later tests of its pass.
    {{"-w", "-p", "100"},
     "",
     [](Settings& s) { slices(s, 1); },
     "orbitarium: ignored -w value '-p' (not WIDTHxHEIGHT)\n"},
    {{"-w", "-m"}, "", [](Settings&) {}, "orbitarium: ignored -w value '-m' (not WIDTHxHEIGHT)\n"},
    {{"-f", "-s"},
     "",
     [](Settings& s) { s.stereo = 1; },
     "orbitarium: ignored -f value '-s' (not a number)\n"},
    {{"-f", "-h"}, "", [](Settings&) {}, "orbitarium: ignored -f value '-h' (not a number)\n"},
    {{"-L", "-M", "-I", "-S"},
     "",
     [](Settings& s) { s.lowColor = s.immediate = s.interactive = s.stereo = 1; }},
    {{"-ic"}, "", [](Settings& s) { s.interactive = 1; }},
    {{"-stereo"}, "", [](Settings& s) { s.stereo = 1; }},
    // -fs only as the whole argument; any other -f... takes a value.
    {{"-fsx", "10"}, "Number of frames to render: 10\n", [](Settings& s) { s.maxFrames = 10; }},
    {{"-FS"},
     "",
     [](Settings& s) {
         // -FS acts like -fs, and unlike -w it prints no echo, so the expected standard output of
         // this row is empty.
         s.outerWidth = 1920;
         s.outerHeight = 1080;
         s.style = kPopup;
     }},
    {{"-fs", "-w", "640x480"},
     "Window dimensions: 640 x 480\n",
     [](Settings& s) {
         // The later -w overwrites the 1920 x 1080 that -fs had set, while the popup style stays
         // because -w does not touch the style.
         s.outerWidth = 640;
         s.outerHeight = 480;
         s.style = kPopup;
     }},
    {{"-w", "640x480", "-fs"},
     "Window dimensions: 640 x 480\n",
     [](Settings& s) {
         // The same two options the other way round: -fs comes last, so its size wins. The echo of
         // 640 x 480 still appears, because it is printed when -w is read and not when the scan
         // ends.
         s.outerWidth = 1920;
         s.outerHeight = 1080;
         s.style = kPopup;
     }},
    {{"-w", "800x600"},
     "Window dimensions: 800 x 600\n",
     [](Settings& s) {
         s.outerWidth = 800;
         s.outerHeight = 600;
     }},
    {{"-W", " \t640x +480junk"},
     "Window dimensions: 640 x 480\n",
     [](Settings& s) {
         // Blanks and a plus sign may stand before a number, and text after the second number is
         // dropped. The x itself must follow the first number directly and in lower case, which is
         // why the rows with "800 x600" and "800X600" are refused.
         s.outerWidth = 640;
         s.outerHeight = 480;
     }},
    {{"-w", "800X600"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -w value '800X600' (not WIDTHxHEIGHT)\n"},
    {{"-w", "800 x600"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -w value '800 x600' (not WIDTHxHEIGHT)\n"},
    {{"-w", "0x600"}, "", [](Settings&) {}, "orbitarium: ignored -w value '0x600' (not above 0)\n"},
    {{"-w", "800x-600"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -w value '800x-600' (not above 0)\n"},
    {{"-w", "800"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -w value '800' (not WIDTHxHEIGHT)\n"},
    {{"-w", "800x"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -w value '800x' (not WIDTHxHEIGHT)\n"},
    {{"-p", "60"}, "", [](Settings& s) { slices(s, 1); }},
    {{"-p", "243"}, "", [](Settings& s) { slices(s, 1); }},
    {{"-p", "244"}, "", [](Settings& s) { slices(s, 2); }},
    // 239 slices is all GLU draws; 240 is asked for and reported as smaller.
    {{"-p", "3484381"}, "", [](Settings& s) { slices(s, 239); }},
    {{"-p", "3513600"}, "", [](Settings& s) { slices(s, 240); }},
    {{"-P", "1000"}, "", [](Settings& s) { slices(s, 4); }},
    {{"-p", "0"}, "", [](Settings&) {}, "orbitarium: ignored -p value '0' (not above 0)\n"},
    {{"-p", "abc"}, "", [](Settings&) {}, "orbitarium: ignored -p value 'abc' (not a number)\n"},
    {{"-p", "-5000"}, "", [](Settings&) {}, "orbitarium: ignored -p value '-5000' (not above 0)\n"},
    {{"-f", "0"}, "", [](Settings&) {}, "orbitarium: ignored -f value '0' (not above 0)\n"},
    {{"-F", " +7x"}, "Number of frames to render: 7\n", [](Settings& s) { s.maxFrames = 7; }},
    {{"-bt", "0"}, "", [](Settings&) {}, "orbitarium: ignored -bt value '0' (not above 0)\n"},
    {{"-bt", "-1"}, "", [](Settings&) {}, "orbitarium: ignored -bt value '-1' (not above 0)\n"},
    {{"-BT", "0.5"}, "", [](Settings& s) { s.reportInterval = 0.5; }},
    {{"-btx", "1e1"}, "", [](Settings& s) { s.reportInterval = 10.0; }},
    // -b is not -bt: the value is not consumed, so "5" is just ignored.
    {{"-bx", "5"},
     "",
     [](Settings&) {},
     "orbitarium: ignored unknown option '-bx'\norbitarium: ignored argument '5'\n"},
    // Trailing value-taking options are ignored.
    {{"-w"}, "", [](Settings&) {}, "orbitarium: ignored -w (no value follows)\n"},
    {{"-p"}, "", [](Settings&) {}, "orbitarium: ignored -p (no value follows)\n"},
    {{"-f"}, "", [](Settings&) {}, "orbitarium: ignored -f (no value follows)\n"},
    {{"-bt"}, "", [](Settings&) {}, "orbitarium: ignored -bt (no value follows)\n"},
    // Values beyond 32 bits saturate at the 32-bit limit.
    {{"-p", "99999999999"}, "", [](Settings& s) { slices(s, 5933); }},
    {{"-f", "4294967297"},
     "Number of frames to render: 2147483647\n",
     [](Settings& s) { s.maxFrames = 2147483647; }},
    {{"-w", "99999999999x5"},
     "Window dimensions: 2147483647 x 5\n",
     [](Settings& s) {
         // 99999999999 does not fit in 32 bits and stops at 2147483647. The height is still read
         // after it as 5, and the echo shows the saturated width.
         s.outerWidth = 2147483647;
         s.outerHeight = 5;
     }},
    {{"-w", "5x-99999999999"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -w value '5x-99999999999' (not above 0)\n"},
    // Echoes come in the order of the options; the last -w decides.
    {{"-f", "3", "-w", "300x200", "-w", "400x300"},
     "Number of frames to render: 3\nWindow dimensions: 300 x 200\nWindow dimensions: 400 x 300\n",
     [](Settings& s) {
         // -f and -w write different settings, so the 3 survives both window options, while the
         // second -w replaces the 300 x 200 of the first.
         s.maxFrames = 3;
         s.outerWidth = 400;
         s.outerHeight = 300;
     }},
    // Every ignored argument gets its line, control characters escaped; a
    // long option is the long scan's, and the program's name is never one.
    {{"-bt", "abc", "-V", "640x480", "-\x1b[2J"},
     "",
     [](Settings&) {},
     "orbitarium: ignored -bt value 'abc' (not a number)\n"
     "orbitarium: ignored unknown option '-V'\n"
     "orbitarium: ignored argument '640x480'\n"
     "orbitarium: ignored unknown option '-\\x1b[2J'\n"},
    {{"unknown", "-x", "--"},
     "",
     [](Settings&) {},
     "orbitarium: ignored argument 'unknown'\norbitarium: ignored unknown option '-x'\norbitarium: "
     "ignored argument '--'\n"},
};

// Checks every channel of a run against its row: exit status, the exact standard output, the exact
// standard error and the settings left behind.
TEST(OptionScan, SettingsWindowRequestEchoesAndPolygonLine) {
    for (const OptionCase& c : kOptionCases) {
        std::string line;
        // The brackets show where each argument starts and ends, which matters for values that
        // contain blanks, such as " +7x". The trace then names the command line when a check in
        // this loop fails.
        for (const std::string& a : c.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        // Declared inside the loop so that each row starts from the defaults and not from the
        // change of the row before it.
        Settings expected;
        c.change(expected);
        ChildRun run = scan("/opt/orbitarium/orbitarium", c.args);
        // The scene has 61 polygons per slice and stack, so the default 32 x 32 gives 62464. The
        // largest row, 5933 x 5933 x 61, is 2147229829, close to the 32-bit limit, so the product
        // is computed in 64 bits.
        int64_t polygons = int64_t(expected.slices) * expected.stacks * 61;
        EXPECT_EQ(run.status, 255);  // the injected failure: -1
        EXPECT_EQ(run.out, c.echoes);
        // GLU draws 239 slices and stacks at most: 239 * 239 * 61 polygons.
        const std::string drawn =
            expected.slices > 239
                ? "Polygons drawn: 3484381 (GLU draws at most 239 slices and stacks)\n"
                : "";
        EXPECT_EQ(run.err,
                  c.warnings + ("Polygons in scene: " + std::to_string(polygons) + "\n") + drawn);
        EXPECT_EQ(loggedState(run.log), describe(expected));
    }
}

// The program's own name is scanned like every other argument.
TEST(OptionScan, ProgramNameIsScannedToo) {
    // The name begins with -l and so turns on lowColor, in the way -stereo turns on stereo in the
    // table above.
    ChildRun run = scan("-lowcolor", {});
    Settings expected;
    expected.lowColor = 1;
    EXPECT_EQ(loggedState(run.log), describe(expected));
}

// The exact usage text, with the name as it was given in argv[0], path included. Both the -h test
// and the --help test compare against it, so a changed word in the program's text has to be
// changed here too.
std::string usageText(const std::string& programName) {
    return "\nUSAGE: " + programName +
           " [options]\n\n"
           "Options:\n"
           "-fs = Full-screen mode\n"
           "-i = Interactive mode.  Frames advance in response to mouse movement\n"
           "-l = Use fewer than 24 colors (to force non-JPEG encoding in Vantrelle)\n"
           "-m = Use immediate mode rendering (default is display list)\n"
           "-p <p> = Use (approximately) <p> polygons to render scene\n"
           "-s = Use stereographic rendering initially\n"
           "     (this can be switched on and off in the application)\n"
           "-f <n> = max frames to render\n"
           "-bt <t> = print benchmark results every <t> seconds (default=2.0)\n"
           "-w <wxh> = specify window width and height\n"
           "-ic = Use indirect rendering context\n"
           "\n";
}

// Help ends the process from within the scan, so neither the polygon line nor the state line may
// appear, and the armed window class failure is not reached.
TEST(OptionScan, UsageTextEndsTheProcessWithStatusZero) {
    struct HelpCase {
        std::vector<std::string> args;
        // What the options before the help option have already printed. These echoes come ahead of
        // the usage text.
        const char* echoesBefore;
    };
    // Help acts as soon as it is read: in the last row the echo of -w appears but that of -f 9
    // does not. A help option taken as a value does not count, as the -f -h row of the option
    // table shows.
    const HelpCase cases[] = {
        {{"-h"}, ""},
        {{"-?"}, ""},
        {{"-help"}, ""},
        {{"-H"}, ""},
        {{"-bt", "5", "-h"}, ""},
        {{"-f", "5", "-h"}, "Number of frames to render: 5\n"},
        {{"-w", "320x200", "-?", "-f", "9"}, "Window dimensions: 320 x 200\n"},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        ChildRun run = scan("/opt/orbitarium/orbitarium", c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.echoesBefore + usageText("/opt/orbitarium/orbitarium"));
        EXPECT_EQ(run.err, "");  // no polygon line
        // The child exits inside programMain, so scan's lambda does not get to log the state.
        EXPECT_EQ(loggedState(run.log), "(no state)");
    }
}

// Long options come after the single-dash scan, from the arguments it did
// not take as values; a bad one ends the run before any window with one
// line and status 2.
TEST(LongOptionScan, ErrorsAndValuesTakenBySingleDashOptions) {
    // One command line with its status, its full standard output and the first line of its
    // standard error.
    struct LongCase {
        std::vector<std::string> args;
        // 2 for a refused long option, 0 for --version, and 255 when the long scan accepts the
        // line and the run goes on to the armed window class failure.
        int status;
        const char* out;
        const char* err;  // the first line of standard error
    };
    // Long names and their values must match exactly: --Summary, --summ and the value MangoHud are
    // all refused. Combinations are checked as well, so --breakdown alone is an error although the
    // option itself is known. In the row with -w and -bt both long options are taken as values,
    // and the run gets as far as 255.
    const LongCase cases[] = {
        {{"--frams=5"}, 2, "", "orbitarium: unknown option '--frams=5'"},
        {{"--Summary"}, 2, "", "orbitarium: unknown option '--Summary'"},
        {{"--summ"}, 2, "", "orbitarium: unknown option '--summ'"},
        {{"--duration=abc"},
         2,
         "",
         "orbitarium: --duration needs a number of seconds above 0, not 'abc'"},
        {{"--duration=0"},
         2,
         "",
         "orbitarium: --duration needs a number of seconds above 0, not '0'"},
        {{"--duration=inf"},
         2,
         "",
         "orbitarium: --duration needs a number of seconds above 0, not 'inf'"},
        {{"--duration"}, 2, "", "orbitarium: --duration needs a value: --duration=SECONDS"},
        {{"--warmup=-1"},
         2,
         "",
         "orbitarium: --warmup needs a number of seconds, 0 or more, not '-1'"},
        {{"--summary=yes"}, 2, "", "orbitarium: --summary takes no value, not 'yes'"},
        {{"--results="}, 2, "", "orbitarium: --results needs a file name"},
        {{"--swap-interval=-1"},
         2,
         "",
         "orbitarium: --swap-interval needs a whole number from 0 to 1000000, not '-1'"},
        {{"--frame-log-format=MangoHud"},
         2,
         "",
         "orbitarium: --frame-log-format needs csv or mangohud, not 'MangoHud'"},
        {{"--frame-log-format=mangohud"},
         2,
         "",
         "orbitarium: --frame-log-format needs --frame-log=FILE"},
        {{"--breakdown", "-f", "3"},
         2,
         "Number of frames to render: 3\n",
         "orbitarium: --breakdown needs --summary, --results=FILE or --frame-log=FILE"},
        {{"--presentation", "-f", "3"},
         2,
         "Number of frames to render: 3\n",
         "orbitarium: --presentation needs --summary, --results=FILE or --frame-log=FILE"},
        {{"--count-pixels", "--summary"}, 2, "", "orbitarium: --count-pixels needs --results=FILE"},
        {{"--frame-end=flush"},
         2,
         "",
         "orbitarium: --frame-end needs swap, finish or readpixels, not 'flush'"},
        {{"--info=full"}, 2, "", "orbitarium: --info takes no value or brief, not 'full'"},
        {{"--window-system=X11"},
         2,
         "",
         "orbitarium: --window-system needs x11, wayland or offscreen, not 'X11'"},
        {{"--client-size=800x"},
         2,
         "",
         "orbitarium: --client-size needs WIDTHxHEIGHT, each a whole number from 1 to 1000000, "
         "not '800x'"},
        {{"--client-size=0x600"},
         2,
         "",
         "orbitarium: --client-size needs WIDTHxHEIGHT, each a whole number from 1 to 1000000, "
         "not '0x600'"},
        // Both set the window's size: refused, whichever comes first.
        {{"--client-size=800x600", "-w", "800x600"},
         2,
         "Window dimensions: 800 x 600\n",
         "orbitarium: --client-size cannot be given with -w: both set the window's size"},
        {{"-fs", "--client-size=800x600"},
         2,
         "",
         "orbitarium: --client-size cannot be given with -fs: both set the window's size"},
        // Echoes of the single-dash scan come first; the error still stops the run.
        {{"-f", "3", "--bogus"},
         2,
         "Number of frames to render: 3\n",
         "orbitarium: unknown option '--bogus'"},
        // Taken as the value of -f (and ignored), so not a long option at all.
        {{"-f", "--bogus"}, 255, "", "orbitarium: ignored -f value '--bogus' (not a number)"},
        {{"-w", "--duration=x", "-bt", "--frams"},
         255,
         "",
         "orbitarium: ignored -w value '--duration=x' (not WIDTHxHEIGHT)"},
        {{"--"}, 255, "", "orbitarium: ignored argument '--'"},
        // The warnings wait for the long scan: a bad long option stops the
        // run with its one line.
        {{"stray", "--bogus"}, 2, "", "orbitarium: unknown option '--bogus'"},
        {{"--version"}, 0, "orbitarium " ORBITARIUM_TEST_VERSION "\n", ""},
    };
    for (const LongCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        ChildRun run = scan("orbitarium", c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // The added newline guarantees at least one line: splitLines returns nothing for an empty
        // text, and front() must not be called on an empty vector. For --version this yields one
        // empty line, equal to the expected "". Later lines, such as the polygon line of the 255
        // rows, are left unchecked.
        EXPECT_EQ(startup_test::splitLines(run.err + "\n").front(), c.err);
    }
}

// Sends long and single-dash options mixed through the whole program, to show that each scan picks
// out its own and that the values arrive converted.
TEST(LongOptionScan, ValuesReachTheirSettings) {
    ChildRun run = startup_test::runInChild([] {
        startup_test::arming.failingCall = "RegisterClassExA";
        startup_test::arming.systemText = startup_test::SystemText::none;
        // The file names point into argv, which lives as long as the process.
        static const char* arguments[] = {"orbitarium",
                                          "--summary",
                                          "-f",
                                          "9",
                                          "--results=r.json",
                                          "--frame-log=f.csv",
                                          "--frame-log-format=mangohud",
                                          "--warmup=0.5",
                                          "--duration=2e1",
                                          "--info",
                                          "--swap-interval=1",
                                          "--frame-end=readpixels",
                                          "--window-system=offscreen",
                                          "--device=3",
                                          "--frame-marker",
                                          "-s"};
        // Calls programMain directly because runProgram's strings are gone once it returns, while
        // resultsPath and frameLogPath are still read below.
        int status =
            programMain(int(sizeof arguments / sizeof arguments[0]), const_cast<char**>(arguments));
        const LongOptionsRecord& o = LongOptions;
        // The enums are logged as plain numbers: for these arguments readpixels is expected as 2
        // and offscreen as 3. Reordering either enum therefore changes the expected text.
        startup_test::logLine(
            "summary=%d results=%s log=%s format=%s warmup=%g duration=%g info=%d swap=%d "
            "end=%d system=%d device=%d marker=%d maxFrames=%d stereo=%d",
            o.summary, o.resultsPath, o.frameLogPath, frameLogFormatName(o.frameLogFormat),
            o.warmupSeconds, o.durationSeconds, o.info, o.swapInterval, int(o.frameEnd),
            int(o.windowSystem), o.device, o.frameMarker, RunSettings.maxFrames,
            RunSettings.stereoMode);
        return status;
    });
    // 255 and not 2: every long option was accepted and the run stopped at the armed failure.
    EXPECT_EQ(run.status, 255);
    // Searched for within the log, since the wrapped system calls log lines there too. The 2e1
    // given for the duration is expected as 20, because %g prints the value and not the text that
    // was typed.
    EXPECT_NE(run.log.find("summary=1 results=r.json log=f.csv format=mangohud warmup=0.5 "
                           "duration=20 info=1 swap=1 "
                           "end=2 system=3 device=3 marker=1 maxFrames=9 stereo=1"),
              std::string::npos)
        << run.log;
}

// The fields of LongOptions that differ from their defaults, by name.
std::vector<std::string> changedLongOptionFields() {
    // The defaults are written out here, so they have to follow those that
    // restoreLongOptionDefaults sets. A new field needs its own line below, or a stray write to it
    // would go unnoticed.
    const LongOptionsRecord& o = LongOptions;
    std::vector<std::string> changed;
    // Names are collected in the fixed order of the calls below, so the result can be compared
    // directly with a vector of expected names.
    auto note = [&](bool differs, const char* name) {
        if (differs)
            changed.push_back(name);
    };
    note(o.summary != 0, "summary");
    note(o.resultsPath != nullptr, "resultsPath");
    note(o.frameLogPath != nullptr, "frameLogPath");
    note(o.frameLogFormat != FrameLogFormat::csv, "frameLogFormat");
    note(o.warmupSeconds != 0.0, "warmupSeconds");
    note(o.durationSeconds != 0.0, "durationSeconds");
    note(o.info != 0, "info");
    // The default is 0, so --swap-interval=0 would look like no change. The case in the next test
    // passes 2 for that reason.
    note(o.swapInterval != 0, "swapInterval");
    note(o.frameEnd != FrameEnd::swap, "frameEnd");
    note(o.windowSystem != WindowSystemChoice::fromEnvironment, "windowSystem");
    // The default is -1, so a device number of 0 counts as a change.
    note(o.device != -1, "device");
    note(o.frameMarker != 0, "frameMarker");
    note(o.breakdown != 0, "breakdown");
    note(o.countPixels != 0, "countPixels");
    // Width and height come from one option and count as one field; either of them being set is
    // enough.
    note(o.clientSize.width != 0 || o.clientSize.height != 0, "clientSize");
    note(o.validate != 0, "validate");
    note(o.presentation != 0, "presentation");
    return changed;
}

// Every row of the long-option table writes its own field and no other;
// a row added without a case here fails the last check.
TEST(LongOptionScan, EachOptionWritesOnlyItsOwnField) {
    struct FieldCase {
        const char* argument;
        // Spelled as changedLongOptionFields reports it, which differs from the option's own name,
        // as in resultsPath for --results.
        const char* field;
    };
    // Each value has to differ from the field's default, or the write could not be seen: mangohud
    // and not csv, finish and not swap. --breakdown can stand alone here, although the whole
    // program refuses it, because scanLongOptions is called directly and is expected to answer
    // run.
    const FieldCase cases[] = {
        {"--summary", "summary"},
        {"--results=r.json", "resultsPath"},
        {"--frame-log=f.csv", "frameLogPath"},
        {"--frame-log-format=mangohud", "frameLogFormat"},
        {"--warmup=0.5", "warmupSeconds"},
        {"--duration=3", "durationSeconds"},
        {"--info", "info"},
        {"--info=brief", "info"},
        {"--swap-interval=2", "swapInterval"},
        {"--frame-end=finish", "frameEnd"},
        {"--window-system=offscreen", "windowSystem"},
        {"--device=1", "device"},
        {"--frame-marker", "frameMarker"},
        {"--breakdown", "breakdown"},
        {"--count-pixels", "countPixels"},
        {"--client-size=800x600", "clientSize"},
        {"--validate", "validate"},
        {"--presentation", "presentation"},
    };
    std::vector<std::string> covered;
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.argument);
        // This test scans in its own process and not in a child, so the global LongOptions would
        // otherwise carry the previous row's field into this one.
        restoreLongOptionDefaults();
        char* argv[] = {const_cast<char*>("orbitarium"), const_cast<char*>(c.argument)};
        // One flag per argv entry, here all 0: the single-dash scan took none of them as a value,
        // so the long scan has to read them.
        const char taken[2] = {0, 0};
        EXPECT_EQ(scanLongOptions(2, argv, taken), LongOptionsRequest::run);
        // Comparing with a list of exactly one name catches both a field that was not written and
        // a second one that was.
        EXPECT_EQ(changedLongOptionFields(), std::vector<std::string>{c.field});
        const char* equals = strchr(c.argument, '=');
        // Cuts the bare option name out of the argument. In --info=brief the equals sign is at
        // offset 6, so 6 - 2 = 4 characters from offset 2 give "info"; without an equals sign the
        // name runs to the end.
        covered.emplace_back(c.argument + 2,
                             equals ? equals - c.argument - 2 : strlen(c.argument) - 2);
    }
    restoreLongOptionDefaults();
    for (int i = 0; i < kLongOptionRowCount; ++i) {
        const LongOptionRow& row = kLongOptionRows[i];
        // Request rows, such as --version, ask for an action and write no field, so they need no
        // case above.
        if (row.kind == LongOptionKind::request)
            continue;
        EXPECT_NE(std::find(covered.begin(), covered.end(), row.name), covered.end())
            << "--" << row.name << " has no case here";
    }
}

// --list-devices waits for the options after it (they choose what is
// marked); a text asked for later still wins.
TEST(LongOptionScan, ListDevicesReadsTheOptionsAfterIt) {
    // The arguments, the request the scan should return, and the two settings that show which
    // options it had read by then.
    struct RequestCase {
        std::vector<const char*> args;
        LongOptionsRequest request;
        WindowSystemChoice windowSystem;
        int info;
    };
    // In the last row --version ends the scan at once, so the --window-system=x11 behind it is not
    // read and the default stays. In the first row the option behind --list-devices does take
    // effect.
    const RequestCase cases[] = {
        {{"--list-devices", "--window-system=offscreen"},
         LongOptionsRequest::listDevices,
         WindowSystemChoice::offscreen,
         0},
        {{"--info=brief", "--list-devices"},
         LongOptionsRequest::listDevices,
         WindowSystemChoice::fromEnvironment,
         kInfoBrief},
        {{"--list-devices", "--version", "--window-system=x11"},
         LongOptionsRequest::version,
         WindowSystemChoice::fromEnvironment,
         0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        restoreLongOptionDefaults();
        std::vector<char*> argv = {const_cast<char*>("orbitarium")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        // Sized after argv is complete, since the scan expects a flag for each entry, the program
        // name included.
        std::vector<char> taken(argv.size(), 0);
        EXPECT_EQ(scanLongOptions(int(argv.size()), argv.data(), taken.data()), c.request);
        EXPECT_EQ(LongOptions.windowSystem, c.windowSystem);
        EXPECT_EQ(LongOptions.info, c.info);
    }
    // Leaves the shared record at its defaults for tests that run later in this process.
    restoreLongOptionDefaults();
}

// --help prints the same usage text as -h and then the long options. It comes from the second
// scan, so the echo of -f 2 stands before it.
TEST(LongOptionScan, HelpIsTheUsageTextFollowedByTheLongOptions) {
    ChildRun run = scan("orbitarium", {"-f", "2", "--help"});
    EXPECT_EQ(run.status, 0);
    const std::string before = "Number of frames to render: 2\n" + usageText("orbitarium");
    // An assertion, not an expectation: if the output were shorter than this prefix, the substr
    // below would throw instead of giving a readable failure.
    ASSERT_EQ(run.out.compare(0, before.size(), before), 0) << run.out;
    const std::string rest = run.out.substr(before.size());
    // 14 is the length of the heading with its newline, so the long options must begin directly
    // after the usage text.
    EXPECT_EQ(rest.compare(0, 14, "Long options:\n"), 0) << rest;
    for (const char* name : {"--help", "--version", "--summary", "--results=FILE",
                             "--frame-log=FILE", "--warmup=SECONDS", "--duration=SECONDS", "--info",
                             "--swap-interval=N", "--frame-log-format=", "--frame-end=",
                             "--window-system=", "--device=N", "--frame-marker", "--info[=brief]",
                             "--list-devices", "--client-size=WxH"}) {
        // The two blanks in front tie the match to the start of an entry, so a name merely
        // mentioned after a single blank in some description does not count.
        EXPECT_NE(rest.find(std::string("  ") + name), std::string::npos) << name;
    }
    // The footer: how runs end, and where to look next.
    for (const char* name :
         {"status 0 at --duration", "255 at the frame limit of -f", "orbitarium-plot",
          "orbitarium-compare", "orbitarium-sweep", "orbitarium-observe", "man orbitarium"}) {
        EXPECT_NE(rest.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(run.err, "");
}

}  // namespace
