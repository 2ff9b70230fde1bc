// The single-dash option scan, with its echoes on standard output.
#include "app/command_line.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/diagnostic.h"
#include "platform/platform.h"
#include "state/long_options.h"
#include "state/program_state.h"
#include "state/scene_constants.h"
#include "state/standard_streams.h"
#include "window/window.h"

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when argument starts with option (given in lower case), ignoring the
// case of ASCII letters. Stops at the end of a shorter argument.
bool hasPrefix(const char* argument, const char* option) {
    for (; *option != '\0'; ++argument, ++option) {
        if (lowerAscii(*argument) != *option) {
            return false;
        }
    }
    return true;
}

bool equalsIgnoringCase(const char* argument, const char* option) {
    return hasPrefix(argument, option) && argument[strlen(option)] == '\0';
}

// A decimal integer as strtol reads it in base 10 (leading white space, a
// sign, digits), clamped to the 32-bit range whatever the width of long.
// *end points past the digits, or at text when there were none.
int32_t readDecimal(const char* text, const char** end) {
    char* stop = nullptr;
    long long value = strtoll(text, &stop, 10);
    *end = stop;
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

int32_t readDecimal(const char* text) {
    const char* end = nullptr;
    return readDecimal(text, &end);
}

// "<width>x<height>" as sscanf's "%dx%d" reads it: the x must follow the
// first number at once; text after the second number is ignored.
bool readWindowSize(const char* text, int* width, int* height) {
    const char* end = nullptr;
    int32_t first = readDecimal(text, &end);
    if (end == text || *end != 'x') {
        return false;
    }
    const char* second = end + 1;
    int32_t secondValue = readDecimal(second, &end);
    if (end == second) {
        return false;
    }
    *width = first;
    *height = secondValue;
    return true;
}

// Why a value was not taken, by the reading its option makes of it.
constexpr const char* kNotANumber = "not a number";
constexpr const char* kNotAboveZero = "not above 0";
constexpr const char* kNotASize = "not WIDTHxHEIGHT";
constexpr const char* kNoValue = "no value follows";

const char* integerProblem(const char* text) {
    const char* end = nullptr;
    int32_t value = readDecimal(text, &end);
    if (end == text) {
        return kNotANumber;
    }
    return value > 0 ? nullptr : kNotAboveZero;
}

// Whether any test of a pass matches the argument it starts with (a
// value-taking option only when a value follows, which the caller knows).
bool matchesAnyTest(const char* argument) {
    return hasPrefix(argument, "-i") || hasPrefix(argument, "-l") || hasPrefix(argument, "-m") ||
           hasPrefix(argument, "-s") || equalsIgnoringCase(argument, "-fs");
}

// The options that take a value, as the scan matches them.
bool takesValue(const char* argument) {
    return hasPrefix(argument, "-w") || hasPrefix(argument, "-p") || hasPrefix(argument, "-bt") ||
           (hasPrefix(argument, "-f") && !equalsIgnoringCase(argument, "-fs"));
}

}  // namespace

void setDefaultWindowRequest() {
    int frameWidth = GetSystemMetrics(SM_CXFRAME);
    int frameHeight = GetSystemMetrics(SM_CYFRAME);
    int captionHeight = GetSystemMetrics(SM_CYCAPTION);
    WindowRequest.outerWidth = ClientSize.clientWidth + 2 * frameWidth;
    WindowRequest.outerHeight = ClientSize.clientHeight + 2 * frameHeight + captionHeight;
    WindowRequest.windowStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
}

void applyClientSizeRequest() {
    const RequestedSize asked = LongOptions.clientSize;
    if (asked.width <= 0 || asked.height <= 0) {
        return;
    }
    const int frameWidth = 2 * GetSystemMetrics(SM_CXFRAME);
    const int frameHeight = 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
    // As the window's creation clamps the outer size: to the tracking sizes.
    auto fit = [](long outer, int least, int most) {
        most = most > least ? most : least;
        return static_cast<int>(outer < least ? least : outer > most ? most : outer);
    };
    const int outerWidth = fit(static_cast<long>(asked.width) + frameWidth,
                               GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CXMAXTRACK));
    const int outerHeight = fit(static_cast<long>(asked.height) + frameHeight,
                                GetSystemMetrics(SM_CYMINTRACK), GetSystemMetrics(SM_CYMAXTRACK));
    const int clientWidth = outerWidth - frameWidth;
    const int clientHeight = outerHeight - frameHeight;
    if (clientWidth != asked.width || clientHeight != asked.height) {
        const bool larger = clientWidth < asked.width || clientHeight < asked.height;
        printDiagnostic(
            "warning: --client-size=%dx%d is %s a window here allows: the client "
            "area is %d x %d",
            asked.width, asked.height, larger ? "larger than" : "smaller than", clientWidth,
            clientHeight);
    }
    WindowRequest.outerWidth = outerWidth;
    WindowRequest.outerHeight = outerHeight;
}

// Each pass applies every test in order to the current argument; an option
// that takes a value moves the index onto it, so the later tests of the same
// pass see the value.
bool scanOptions(int argc, char** argv, char* takenAsValue, std::vector<IgnoredArgument>* ignored) {
    int passStart = 0;  // the argument the current pass began with
    // Moves the index onto the current option's value.
    auto takeValue = [&](int* index) {
        ++*index;
        if (takenAsValue) {
            takenAsValue[*index] = 1;
        }
    };
    auto ignore = [&](int index, int optionIndex, const char* reason) {
        if (ignored) {
            ignored->push_back({index, optionIndex, reason});
        }
    };
    for (int i = 0; i < argc; ++i) {
        passStart = i;
        if (hasPrefix(argv[i], "-h")) {
            return true;
        }
        if (hasPrefix(argv[i], "-?")) {
            return true;
        }
        if (hasPrefix(argv[i], "-i")) {
            RunSettings.interactiveMode = 1;
        }
        if (hasPrefix(argv[i], "-l")) {
            RunSettings.lowColorMode = 1;
        }
        if (hasPrefix(argv[i], "-m")) {
            RunSettings.immediateMode = 1;
        }
        if (hasPrefix(argv[i], "-w") && i < argc - 1) {
            takeValue(&i);
            int width = 0;
            int height = 0;
            if (!readWindowSize(argv[i], &width, &height)) {
                ignore(i, i - 1, kNotASize);
            } else if (width > 0 && height > 0) {
                printf("Window dimensions: %d x %d\n", width, height);
                flushStandardOutput();
                WindowRequest.outerWidth = width;
                WindowRequest.outerHeight = height;
                WindowRequest.sizeOption = "-w";
            } else {
                ignore(i, i - 1, kNotAboveZero);
            }
        }
        if (hasPrefix(argv[i], "-p") && i < argc - 1) {
            takeValue(&i);
            if (const char* problem = integerProblem(argv[i])) {
                ignore(i, i - 1, problem);
            }
            int polygons = readDecimal(argv[i]);
            if (polygons > 0) {
                int slices = static_cast<int>(sqrt(polygons / static_cast<double>(kSphereCount)));
                if (slices < 1) {
                    slices = 1;
                }
                RunSettings.sphereSlices = slices;
                RunSettings.sphereStacks = slices;
            }
        }
        if (equalsIgnoringCase(argv[i], "-fs")) {
            WindowRequest.outerWidth = GetSystemMetrics(SM_CXSCREEN);
            WindowRequest.outerHeight = GetSystemMetrics(SM_CYSCREEN);
            WindowRequest.windowStyle = WS_POPUP | WS_VISIBLE;
            WindowRequest.sizeOption = "-fs";
        } else if (hasPrefix(argv[i], "-f") && i < argc - 1) {
            takeValue(&i);
            if (const char* problem = integerProblem(argv[i])) {
                ignore(i, i - 1, problem);
            }
            int frames = readDecimal(argv[i]);
            if (frames > 0) {
                RunSettings.maxFrames = frames;
                printf("Number of frames to render: %d\n", frames);
                flushStandardOutput();
            }
        }
        if (hasPrefix(argv[i], "-bt") && i < argc - 1) {
            takeValue(&i);
            char* end = nullptr;
            strtod(argv[i], &end);
            double interval = atof(argv[i]);
            if (interval > 0) {
                RunSettings.reportInterval = interval;
            } else {
                ignore(i, i - 1, end == argv[i] ? kNotANumber : kNotAboveZero);
            }
        }
        if (hasPrefix(argv[i], "-s")) {
            RunSettings.stereoMode = 1;
        }
        // A pass that took no value and matched nothing ignored its argument;
        // long options belong to the long scan.
        const char* argument = argv[passStart];
        if (i == passStart && passStart > 0 && !matchesAnyTest(argument) &&
            !(argument[0] == '-' && argument[1] == '-' && argument[2] != '\0')) {
            ignore(passStart, -1, takesValue(argument) ? kNoValue : nullptr);
        }
    }
    return false;
}

void warnIgnoredArguments(char** argv, const std::vector<IgnoredArgument>& ignored) {
    for (const IgnoredArgument& entry : ignored) {
        const char* argument = argv[entry.index];
        if (entry.optionIndex >= 0) {
            printDiagnostic("ignored %s value '%s' (%s)", argv[entry.optionIndex], argument,
                            entry.reason);
        } else if (entry.reason) {
            printDiagnostic("ignored %s (%s)", argument, entry.reason);
        } else if (argument[0] == '-' && argument[1] != '\0' && strcmp(argument, "--") != 0) {
            printDiagnostic("ignored unknown option '%s'", argument);
        } else {
            printDiagnostic("ignored argument '%s'", argument);
        }
    }
}
