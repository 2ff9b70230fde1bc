// Seams for the start-up tests: ld --wrap wrappers around the Win32 calls of
// the start-up path and around drawFrame, which log what the program asks
// for and fail on request, and a runner for the program's body in a child.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace startup_test {

enum class SystemText {
    real,   // the layer's FormatMessageA
    fixed,  // "System text for <code>.\n"
    none,   // FormatMessageA finds nothing and returns 0
};

// What the wrappers do; reset in every child and by resetArming().
struct Arming {
    // Name of the wrapped call that fails (returns its failure value after
    // setting errorCode as the last error), or null.
    const char* failingCall = nullptr;
    DWORD errorCode = ERROR_INVALID_PARAMETER;
    SystemText systemText = SystemText::fixed;
    // 0: drawFrame is the real one. n > 0: drawFrame draws nothing, returns
    // 0 on its first n - 1 calls and -1 on the nth.
    int framesUntilStop = 0;
    bool rendererNull = false;
    // DefWindowProcA returns kDefaultResult without reaching the layer.
    bool defaultMarker = false;
};
constexpr LRESULT kDefaultResult = 0x5A5A;

extern Arming arming;
void resetArming();

// The call log: one line per wrapped call made by the program (calls the
// layer makes from inside another wrapped call are not logged), plus lines
// the tests add. Kept in memory and, in a child, written to the parent.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
const std::string& inMemoryLog();
void clearLog();
// Runs fn with logging off (set-up steps of a test).
void withoutLog(const std::function<void()>& fn);

struct ChildRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    std::string log;
};
// Runs body in a forked child with DISPLAY unset, the program's records at
// their defaults and the arming reset; body's result becomes the exit
// status through exit(), so stdio is written out as at the program's end.
// A child that hangs is ended by SIGALRM after a few seconds.
ChildRun runInChild(const std::function<int()>& body);

// programMain with argv = program name followed by args.
int runProgram(const char* programName, const std::vector<std::string>& args);

std::vector<std::string> splitLines(const std::string& text);
// The text that "SystemText <escaped>" log lines carry, unescaped.
std::string loggedSystemText(const std::string& log);

}  // namespace startup_test
