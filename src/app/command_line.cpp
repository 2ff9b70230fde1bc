// The single-dash option scan, with its echoes on standard output.
#include "app/command_line.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "state/program_state.h"
#include "state/scene_constants.h"
#include "state/standard_streams.h"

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

}  // namespace

void setDefaultWindowRequest() {
    int frameWidth = GetSystemMetrics(SM_CXFRAME);
    int frameHeight = GetSystemMetrics(SM_CYFRAME);
    int captionHeight = GetSystemMetrics(SM_CYCAPTION);
    WindowRequest.outerWidth = ClientSize.clientWidth + 2 * frameWidth;
    WindowRequest.outerHeight = ClientSize.clientHeight + 2 * frameHeight + captionHeight;
    WindowRequest.windowStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
}

// Each pass applies every test in order to the current argument; an option
// that takes a value moves the index onto it, so the later tests of the same
// pass see the value.
bool scanOptions(int argc, char** argv, char* takenAsValue) {
    // Moves the index onto the current option's value.
    auto takeValue = [&](int* index) {
        ++*index;
        if (takenAsValue) {
            takenAsValue[*index] = 1;
        }
    };
    for (int i = 0; i < argc; ++i) {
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
            if (readWindowSize(argv[i], &width, &height) && width > 0 && height > 0) {
                printf("Window dimensions: %d x %d\n", width, height);
                flushStandardOutput();
                WindowRequest.outerWidth = width;
                WindowRequest.outerHeight = height;
            }
        }
        if (hasPrefix(argv[i], "-p") && i < argc - 1) {
            takeValue(&i);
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
        } else if (hasPrefix(argv[i], "-f") && i < argc - 1) {
            takeValue(&i);
            int frames = readDecimal(argv[i]);
            if (frames > 0) {
                RunSettings.maxFrames = frames;
                printf("Number of frames to render: %d\n", frames);
                flushStandardOutput();
            }
        }
        if (hasPrefix(argv[i], "-bt") && i < argc - 1) {
            takeValue(&i);
            double interval = atof(argv[i]);
            if (interval > 0) {
                RunSettings.reportInterval = interval;
            }
        }
        if (hasPrefix(argv[i], "-s")) {
            RunSettings.stereoMode = 1;
        }
    }
    return false;
}
