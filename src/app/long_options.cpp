/*
 * Turns the "--" arguments into the settings held in the global LongOptions, then hands some of
 * them to the platform layer. One table drives both the scan and the help text: the scan looks up
 * each argument's name there, and the row's kind decides how the value is checked before it is
 * stored. The single-dash scan has to run first, since its takenAsValue marks say which arguments
 * to leave alone, and applyPlatformOptions has to follow the long scan, whose results it reads.
 * Bad input is never reported back to a caller; it ends the process.
 */
#include "app/long_options.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "app/command_line.h"
#include "app/standard_streams.h"

// Positional, in the field order of LongOptionsRecord, and repeated in restoreLongOptionDefaults,
// so a new field or default has to change in both. The -1 for the device cannot be confused with a
// given one, since readCount accepts no negative number.
LongOptionsRecord LongOptions = {
    0,   nullptr, nullptr, FrameLogFormat::csv, 0.0,
    0.0, 0,       0,       FrameEnd::swap,      WindowSystemChoice::fromEnvironment,
    -1,  0};

namespace {

// Picks the check applyOption makes. The two seconds kinds differ in their range only at 0:
// --duration=0 is refused, --warmup=0 is accepted.
enum class ValueKind {
    none,
    seconds,
    secondsOrZero,
    count,
    path,
    frameLogFormat,
    frameEnd,
    windowSystem
};

// The name is stored without its dashes, because the scan compares it with the text after them.
// valueName is null exactly in the rows of kind none.
struct LongOption {
    const char* name;
    ValueKind kind;
    const char* valueName;  // as --help shows it
    const char* help;
};

// Rows print in this order. applyOption tells rows of one kind apart by name, so a new row of kind
// none, count or path needs a branch there too: its else branches take any other count for the
// swap interval and any other path for the frame log.
const LongOption kLongOptions[] = {
    {"help", ValueKind::none, nullptr, "print this text and exit"},
    {"version", ValueKind::none, nullptr, "print the program's version and exit"},
    {"summary", ValueKind::none, nullptr, "print frame-time statistics when the run ends"},
    {"results", ValueKind::path, "FILE", "write the run's results to FILE (JSON)"},
    {"frame-log", ValueKind::path, "FILE", "write every timed frame to FILE (CSV)"},
    {"frame-log-format", ValueKind::frameLogFormat, "csv|mangohud",
     "the frame log's columns (default csv; mangohud: as MangoHud logs)"},
    {"warmup", ValueKind::secondsOrZero, "SECONDS",
     "leave the first SECONDS out of the statistics"},
    {"duration", ValueKind::seconds, "SECONDS", "end the run once SECONDS have been timed"},
    {"info", ValueKind::none, nullptr, "describe the window system and OpenGL"},
    {"swap-interval", ValueKind::count, "N", "wait for N vertical blanks per swap (default 0)"},
    {"frame-end", ValueKind::frameEnd, "swap|finish|readpixels",
     "how each timed frame ends (default swap)"},
    {"window-system", ValueKind::windowSystem, "x11|wayland|offscreen",
     "where to draw (default: from the environment)"},
    {"device", ValueKind::count, "N", "the EGL device of an off-screen run"},
    {"frame-marker", ValueKind::none, nullptr, "draw each frame's number in the top-left corner"},
};

// vsnprintf cuts the message at 511 characters, so a very long argument cannot overrun the buffer.
// Since this never returns, callers need no return or break after it.
[[noreturn]] void badOption(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    fprintf(stderr, "orbitarium: %s\n", line);
    exit(kBadOptionStatus);
}

// The whole text is a finite decimal number.
bool readNumber(const char* text, double* number) {
    if (text[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // make a good number fail.
    errno = 0;
    *number = strtod(text, &end);
    // strtod stops at the first character it cannot use: "2.5s" leaves end at the "s" and fails.
    // errno refuses an overflow such as 1e999, and isfinite refuses "inf" and "nan", which strtod
    // reads without an error.
    return *end == '\0' && errno == 0 && isfinite(*number);
}

// The whole text is a whole number from 0 to 1 000 000.
bool readCount(const char* text, int* count) {
    // strtol would skip leading blanks and take a sign, so asking for a digit first refuses " 5",
    // "+5" and "-1", and empty text too.
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    // Tested while the value is still a long, so the cast to int cannot lose anything: 1000000
    // passes, 1000001 does not.
    if (*end != '\0' || errno != 0 || value > 1000000) {
        return false;
    }
    *count = static_cast<int>(value);
    return true;
}

// value is null when the argument had no "=", and points at empty text when nothing follows it; so
// "--summary" is taken and "--summary=" refused. Paths are stored as pointers into argv, not
// copied, so those strings must stay in place while LongOptions is used.
void applyOption(const LongOption& option, const char* value, char** argv) {
    const char* name = option.name;
    if (option.kind == ValueKind::none) {
        if (value) {
            badOption("--%s takes no value, not '%s'", name, value);
        }
        if (strcmp(name, "help") == 0) {
            writeUsageText(argv);
            writeLongOptionsUsage();
            // Exits in the middle of the scan, so later arguments are not checked. The status
            // becomes -1 if the text could not be written.
            exit(finishStandardOutput(0));
        } else if (strcmp(name, "version") == 0) {
            printf("orbitarium %s\n", ORBITARIUM_VERSION);
            exit(finishStandardOutput(0));
        } else if (strcmp(name, "summary") == 0) {
            LongOptions.summary = 1;
        } else if (strcmp(name, "info") == 0) {
            LongOptions.info = 1;
        } else if (strcmp(name, "frame-marker") == 0) {
            LongOptions.frameMarker = 1;
        }
        return;
    }
    if (!value) {
        badOption("--%s needs a value: --%s=%s", name, name, option.valueName);
    }
    double number = 0.0;
    int count = 0;
    switch (option.kind) {
        case ValueKind::seconds:
            if (!readNumber(value, &number) || number <= 0.0) {
                badOption("--%s needs a number of seconds above 0, not '%s'", name, value);
            }
            LongOptions.durationSeconds = number;
            break;
        case ValueKind::secondsOrZero:
            if (!readNumber(value, &number) || number < 0.0) {
                badOption("--%s needs a number of seconds, 0 or more, not '%s'", name, value);
            }
            LongOptions.warmupSeconds = number;
            break;
        case ValueKind::count:
            if (!readCount(value, &count)) {
                badOption("--%s needs a whole number from 0 to 1000000, not '%s'", name, value);
            }
            if (strcmp(name, "device") == 0) {
                LongOptions.device = count;
            } else {
                LongOptions.swapInterval = count;
            }
            break;
        case ValueKind::path:
            if (value[0] == '\0') {
                badOption("--%s needs a file name", name);
            }
            if (strcmp(name, "results") == 0) {
                LongOptions.resultsPath = value;
            } else {
                LongOptions.frameLogPath = value;
            }
            break;
        case ValueKind::frameLogFormat:
            // Matching against the name function keeps the accepted spellings and the printed
            // names one set.
            for (FrameLogFormat format : {FrameLogFormat::csv, FrameLogFormat::mangohud}) {
                if (strcmp(value, frameLogFormatName(format)) == 0) {
                    LongOptions.frameLogFormat = format;
                    return;
                }
            }
            badOption("--%s needs csv or mangohud, not '%s'", name, value);
        case ValueKind::frameEnd:
            for (FrameEnd end : {FrameEnd::swap, FrameEnd::finish, FrameEnd::readPixels}) {
                if (strcmp(value, frameEndName(end)) == 0) {
                    LongOptions.frameEnd = end;
                    return;
                }
            }
            badOption("--%s needs swap, finish or readpixels, not '%s'", name, value);
        case ValueKind::windowSystem:
            // fromEnvironment is not tried, so "environment" is refused as a value although
            // windowSystemChoiceName returns it.
            for (WindowSystemChoice choice : {WindowSystemChoice::x11, WindowSystemChoice::wayland,
                                              WindowSystemChoice::offscreen}) {
                if (strcmp(value, windowSystemChoiceName(choice)) == 0) {
                    LongOptions.windowSystem = choice;
                    return;
                }
            }
            badOption("--%s needs x11, wayland or offscreen, not '%s'", name, value);
        case ValueKind::none:
            break;
    }
}

}  // namespace

const char* frameEndName(FrameEnd end) {
    switch (end) {
        case FrameEnd::swap:
            return "swap";
        case FrameEnd::finish:
            return "finish";
        case FrameEnd::readPixels:
            return "readpixels";
    }
    return "";
}

const char* frameLogFormatName(FrameLogFormat format) {
    return format == FrameLogFormat::mangohud ? "mangohud" : "csv";
}

const char* windowSystemChoiceName(WindowSystemChoice choice) {
    switch (choice) {
        case WindowSystemChoice::fromEnvironment:
            return "environment";
        case WindowSystemChoice::x11:
            return "x11";
        case WindowSystemChoice::wayland:
            return "wayland";
        case WindowSystemChoice::offscreen:
            return "offscreen";
    }
    return "";
}

// Arguments apply from left to right, so a repeated option keeps its last value. takenAsValue
// needs an entry for each index below argc.
void scanLongOptions(int argc, char** argv, const char* takenAsValue) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A bare "--" was ignored before long options existed, and stays so.
        if (takenAsValue[i] || strncmp(argument, "--", 2) != 0 || argument[2] == '\0') {
            continue;
        }
        // The first "=" splits the argument: "--results=a=b" gives the value "a=b". For
        // "--warmup=3" it stands at offset 8, and less the two dashes the name is 6 long.
        const char* equals = strchr(argument, '=');
        size_t nameLength =
            equals ? static_cast<size_t>(equals - argument - 2) : strlen(argument) - 2;
        const LongOption* found = nullptr;
        for (const LongOption& option : kLongOptions) {
            // Equal lengths are required first, or "frame-log" would also match the start of
            // "--frame-log-format".
            if (strlen(option.name) == nameLength &&
                strncmp(argument + 2, option.name, nameLength) == 0) {
                found = &option;
                break;
            }
        }
        if (!found) {
            badOption("unknown option '%s'", argument);
        }
        applyOption(*found, equals ? equals + 1 : nullptr, argv);
    }
    // Checked after the loop because the two options may come in either order. Asking for csv
    // without a log passes, as it equals the default.
    if (LongOptions.frameLogFormat != FrameLogFormat::csv && !LongOptions.frameLogPath) {
        badOption("--frame-log-format needs --frame-log=FILE");
    }
}

void applyPlatformOptions() {
    if (!chooseWindowSystem(LongOptions.windowSystem)) {
        fprintf(stderr,
                "orbitarium: this build cannot draw on the window system of --window-system\n");
        exit(kBadOptionStatus);
    }
    chooseOffscreenDevice(LongOptions.device);
    requestSwapInterval(LongOptions.swapInterval);
}

// The longest left part, that of --window-system, has 37 characters, so it fits the 38-wide column
// and keeps the help texts aligned.
void writeLongOptionsUsage() {
    printf("Long options:\n");
    for (const LongOption& option : kLongOptions) {
        char left[64];
        if (option.valueName) {
            snprintf(left, sizeof left, "--%s=%s", option.name, option.valueName);
        } else {
            snprintf(left, sizeof left, "--%s", option.name);
        }
        printf("  %-38s %s\n", left, option.help);
    }
    printf("\n");
}

void restoreLongOptionDefaults() {
    LongOptions = {0,   nullptr, nullptr, FrameLogFormat::csv, 0.0,
                   0.0, 0,       0,       FrameEnd::swap,      WindowSystemChoice::fromEnvironment,
                   -1,  0};
}
