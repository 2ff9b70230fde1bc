// The single-dash options: the default window request and the scan that
// reads argv into RunSettings and WindowRequest.
#pragma once

#include <vector>

// An argument that the scan did not use, for the warning it gets: a word or
// option that no test matched, a value that was not accepted, or a
// value-taking option at the end with nothing after it.
struct IgnoredArgument {
    int index;           // the argument ignored
    int optionIndex;     // the option whose value it was; -1 when it was none
    const char* reason;  // why a value or an option at the end was ignored
};

// Sets WindowRequest to the default outer size and style (main, step 1).
void setDefaultWindowRequest();
// With --client-size: the outer size whose client area is the one asked
// for (the frames added, as the default request adds them), clamped as -w's
// is by the window's creation, with a warning when that changes the client
// area. After the window system is chosen, whose screen sets the bounds.
void applyClientSizeRequest();
// Scans argv into RunSettings and WindowRequest, echoing on standard output.
// When takenAsValue is given (argc entries), it marks with 1 the arguments
// that an option took as its value; when ignored is given, the scan adds the
// arguments it did not use, in their order (element 0, the program's name,
// and the long options, which the long scan reads, are never among them).
// True when -h or -? asked for the usage text: the scan stops at that
// argument.
bool scanOptions(int argc, char** argv, char* takenAsValue = nullptr,
                 std::vector<IgnoredArgument>* ignored = nullptr);

// One line on standard error for each ignored argument, e.g.
// "orbitarium: ignored argument '640x480'" or
// "orbitarium: ignored -f value '0' (not above 0)".
void warnIgnoredArguments(char** argv, const std::vector<IgnoredArgument>& ignored);
