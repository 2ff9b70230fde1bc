// The entry point: default window request, option scan with its echoes, the
// polygon count, then the window, the message loop and the teardown.
#include "app/command_line.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/long_options.h"
#include "info/info_block.h"
#include "platform/platform.h"
#include "results/run_results.h"
#include "state/program_state.h"
#include "state/standard_streams.h"
#include "window/message_loop.h"
#include "window/window.h"

namespace {

// One centre sphere and three rings of twenty.
constexpr int kSphereCount = 61;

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

// a * b * c as 32-bit two's-complement arithmetic gives it, without signed
// overflow: the unsigned product keeps the same low 32 bits.
int32_t productInt32(int32_t a, int32_t b, int32_t c) {
    uint32_t low = static_cast<uint32_t>(a) * static_cast<uint32_t>(b) * static_cast<uint32_t>(c);
    if (low <= static_cast<uint32_t>(INT32_MAX)) {
        return static_cast<int32_t>(low);
    }
    return static_cast<int32_t>(static_cast<int64_t>(low) - INT64_C(4294967296));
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
void scanOptions(int argc, char** argv, char* takenAsValue) {
    // Moves the index onto the current option's value.
    auto takeValue = [&](int* index) {
        ++*index;
        if (takenAsValue) {
            takenAsValue[*index] = 1;
        }
    };
    for (int i = 0; i < argc; ++i) {
        if (hasPrefix(argv[i], "-h")) {
            printUsage(argv);
        }
        if (hasPrefix(argv[i], "-?")) {
            printUsage(argv);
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
}

void printUsage(char** argv) {
    writeUsageText(argv);
    exit(finishStandardOutput(0));
}

void writeUsageText(char** argv) {
    printf("\nUSAGE: %s [options]\n\n", argv[0]);
    printf("Options:\n");
    printf("-fs = Full-screen mode\n");
    printf("-i = Interactive mode.  Frames advance in response to mouse movement\n");
    printf("-l = Use fewer than 24 colors (to force non-JPEG encoding in Vantrelle)\n");
    printf("-m = Use immediate mode rendering (default is display list)\n");
    printf("-p <p> = Use (approximately) <p> polygons to render scene\n");
    printf("-s = Use stereographic rendering initially\n");
    printf("     (this can be switched on and off in the application)\n");
    printf("-f <n> = max frames to render\n");
    // The default named is always 2.0, whatever -bt set before.
    printf("-bt <t> = print benchmark results every <t> seconds (default=%.1f)\n", 2.0);
    printf("-w <wxh> = specify window width and height\n");
    printf("-ic = Use indirect rendering context\n");
    printf("\n");
}

int programMain(int argc, char** argv) {
    setDefaultWindowRequest();
    std::vector<char> takenAsValue(static_cast<size_t>(argc), 0);
    scanOptions(argc, argv, takenAsValue.data());
    scanLongOptions(argc, argv, takenAsValue.data());
    applyPlatformOptions();
    startResults(argc, argv);
    fprintf(stderr, "Polygons in scene: %d\n",
            productInt32(RunSettings.sphereSlices, RunSettings.sphereStacks, kSphereCount));
    if (!openWindow()) {
        tearDown();
        return -1;
    }
    noteWindowOpened();
    // One description serves the results file and the information block.
    reportRendering(&RunResults.description);
    int status = runMessageLoop();
    tearDown();
    return finishRun(status);
}
