/*
 * Reads the --name and --name=value arguments into the global LongOptions record, driven by a
 * table whose rows pair a name with a kind and a pointer to the member that kind writes.
 * scanLongOptions finds the row of an argument, applyOption settles whether a value may or must be
 * there, and applyValue parses and stores it. A bad option or value prints a diagnostic and ends
 * the process, so callers get no error result. The scan relies on the marks scanOptions leaves in
 * takenAsValue, and checkLongOptionsTogether compares finished settings, so it belongs after both
 * scans.
 */
#include "app/long_option_scan.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "app/diagnostic.h"
#include "state/program_state.h"

namespace {

using Record = LongOptionsRecord;

// A row of the kind with no field yet; the helpers below each set the one
// field their kind writes.
constexpr LongOptionRow row(const char* name, LongOptionKind kind, const char* valueName,
                            const char* help) {
    LongOptionRow made;
    made.name = name;
    made.kind = kind;
    made.valueName = valueName;
    made.help = help;
    return made;
}

// The null valueName is what makes applyOption refuse a value for these rows.
constexpr LongOptionRow requestRow(const char* name, LongOptionsRequest request, const char* help) {
    LongOptionRow asking = row(name, LongOptionKind::request, nullptr, help);
    asking.requestAsked = request;
    return asking;
}

// requestAsked is left at the type's default, yet applyOption returns it for flags too. That
// default has to be LongOptionsRequest::run, or a plain flag would count as a request.
constexpr LongOptionRow flagRow(const char* name, int Record::*field, const char* help) {
    LongOptionRow flag = row(name, LongOptionKind::flag, nullptr, help);
    flag.flagField = field;
    return flag;
}

// Shares flagField with the flags but stores kInfoFull or kInfoBrief instead of 1. valueName stays
// null although "brief" is accepted, so applyOption has to test the kind before it looks at
// valueName.
constexpr LongOptionRow detailRow(const char* name, int Record::*field, const char* help) {
    LongOptionRow detail = row(name, LongOptionKind::detail, nullptr, help);
    detail.flagField = field;
    return detail;
}

// The kind is a parameter because two kinds write the same sort of field: seconds refuses 0,
// secondsOrZero takes it.
constexpr LongOptionRow secondsRow(const char* name, LongOptionKind kind, double Record::*field,
                                   const char* help) {
    LongOptionRow seconds = row(name, kind, "SECONDS", help);
    seconds.secondsField = field;
    return seconds;
}

constexpr LongOptionRow countRow(const char* name, int Record::*field, const char* help) {
    LongOptionRow count = row(name, LongOptionKind::count, "N", help);
    count.countField = field;
    return count;
}

constexpr LongOptionRow pathRow(const char* name, const char* Record::*field, const char* help) {
    LongOptionRow path = row(name, LongOptionKind::path, "FILE", help);
    path.pathField = field;
    return path;
}

constexpr LongOptionRow frameLogFormatRow(const char* name, FrameLogFormat Record::*field,
                                          const char* help) {
    LongOptionRow format = row(name, LongOptionKind::frameLogFormat, "csv|mangohud", help);
    format.frameLogFormatField = field;
    return format;
}

constexpr LongOptionRow frameEndRow(const char* name, FrameEnd Record::*field, const char* help) {
    LongOptionRow frameEnd = row(name, LongOptionKind::frameEnd, "swap|finish|readpixels", help);
    frameEnd.frameEndField = field;
    return frameEnd;
}

constexpr LongOptionRow windowSystemRow(const char* name, WindowSystemChoice Record::*field,
                                        const char* help) {
    LongOptionRow windowSystem =
        row(name, LongOptionKind::windowSystem, "x11|wayland|offscreen", help);
    windowSystem.windowSystemField = field;
    return windowSystem;
}

constexpr LongOptionRow sizeRow(const char* name, RequestedSize Record::*field, const char* help) {
    LongOptionRow size = row(name, LongOptionKind::size, "WxH", help);
    size.sizeField = field;
    return size;
}

// Formats into a fixed buffer first, since printDiagnostic takes arguments and not a va_list; a
// message over 511 characters is cut. The finished line goes through "%s" so that a percent sign
// in the user's text is not read as a conversion.
[[noreturn]] void badOption(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    printDiagnostic("%s", line);
    exit(kBadOptionStatus);
}

// The whole text is a finite decimal number.
bool readNumber(const char* text, double* number) {
    // On empty text strtod would leave end at the terminator, and the test below would accept it
    // as 0.
    if (text[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number fail.
    errno = 0;
    *number = strtod(text, &end);
    // "1.5s" fails because end stops at the s, 1e999 because errno is set, and "inf" and "nan",
    // which strtod reads, because they are not finite.
    return *end == '\0' && errno == 0 && isfinite(*number);
}

// The whole text is a whole number from 0 to 1 000 000.
bool readCount(const char* text, int* count) {
    // strtol would skip white space and take a sign. Asking for a digit first rules these out
    // along with empty text, so value cannot be negative and only the upper bound needs a test
    // below.
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || value > 1000000) {
        return false;
    }
    *count = static_cast<int>(value);
    return true;
}

// "WIDTHxHEIGHT", each side a whole number from 1 to 1 000 000.
bool readSize(const char* text, RequestedSize* size) {
    // For "1280x720" the four characters before the x are copied and read as 1280, then "720" is
    // read in place. A second x, as in "1x2x3", leaves "2x3" for the height, which readCount
    // refuses.
    const char* x = strchr(text, 'x');
    if (!x || x == text || static_cast<size_t>(x - text) > 7) {
        return false;
    }
    // Seven digits, the length of 1000000, and the terminator; the length test above keeps the
    // copy from being cut. The copy is needed because readCount wants the text to end after the
    // number.
    char width[8];
    snprintf(width, sizeof width, "%.*s", static_cast<int>(x - text), text);
    // The width may already be written when the height fails. applyValue ends the process in that
    // case, so a half-read size is not used.
    return readCount(width, &size->width) && readCount(x + 1, &size->height) && size->width >= 1 &&
           size->height >= 1;
}

// Reads and checks value as the row's kind takes it and writes the row's
// field; a bad value ends the process.
void applyValue(const LongOptionRow& row, const char* value) {
    const char* name = row.name;
    double number = 0.0;
    int count = 0;
    // The kinds without a value are listed for completeness: applyOption returns before it calls
    // here for them. The cases that end in badOption need no break, as it does not return.
    switch (row.kind) {
        case LongOptionKind::request:
        case LongOptionKind::flag:
        case LongOptionKind::detail:
            break;
        case LongOptionKind::seconds:
            // number holds a usable value only once readNumber has succeeded, so the range test
            // comes second. --duration=0 is refused here, while --warmup=0 passes in the next
            // case.
            if (!readNumber(value, &number) || number <= 0.0) {
                badOption("--%s needs a number of seconds above 0, not '%s'", name, value);
            }
            LongOptions.*row.secondsField = number;
            break;
        case LongOptionKind::secondsOrZero:
            if (!readNumber(value, &number) || number < 0.0) {
                badOption("--%s needs a number of seconds, 0 or more, not '%s'", name, value);
            }
            LongOptions.*row.secondsField = number;
            break;
        case LongOptionKind::count:
            if (!readCount(value, &count)) {
                badOption("--%s needs a whole number from 0 to 1000000, not '%s'", name, value);
            }
            LongOptions.*row.countField = count;
            break;
        case LongOptionKind::path:
            if (value[0] == '\0') {
                badOption("--%s needs a file name", name);
            }
            // Keeps a pointer into argv, not a copy, so the argument's text must stay unchanged
            // for as long as the path is used.
            LongOptions.*row.pathField = value;
            break;
        case LongOptionKind::frameLogFormat:
            // The accepted spellings come from frameLogFormatName and are compared with case. A
            // new format has to be added to this list, to the message below and to the value name
            // in frameLogFormatRow.
            for (FrameLogFormat format : {FrameLogFormat::csv, FrameLogFormat::mangohud}) {
                if (strcmp(value, frameLogFormatName(format)) == 0) {
                    LongOptions.*row.frameLogFormatField = format;
                    return;
                }
            }
            badOption("--%s needs csv or mangohud, not '%s'", name, value);
        case LongOptionKind::frameEnd:
            for (FrameEnd end : {FrameEnd::swap, FrameEnd::finish, FrameEnd::readPixels}) {
                if (strcmp(value, frameEndName(end)) == 0) {
                    LongOptions.*row.frameEndField = end;
                    return;
                }
            }
            badOption("--%s needs swap, finish or readpixels, not '%s'", name, value);
        case LongOptionKind::windowSystem:
            for (WindowSystemChoice choice : {WindowSystemChoice::x11, WindowSystemChoice::wayland,
                                              WindowSystemChoice::offscreen}) {
                if (strcmp(value, windowSystemChoiceName(choice)) == 0) {
                    LongOptions.*row.windowSystemField = choice;
                    return;
                }
            }
            badOption("--%s needs x11, wayland or offscreen, not '%s'", name, value);
        case LongOptionKind::size:
            if (!readSize(value, &(LongOptions.*row.sizeField))) {
                badOption(
                    "--%s needs WIDTHxHEIGHT, each a whole number from 1 to 1000000, not '%s'",
                    name, value);
            }
            break;
    }
}

// Applies one option; gives what it asked for (run for a setting).
LongOptionsRequest applyOption(const LongOptionRow& row, const char* value) {
    const char* name = row.name;
    if (row.kind == LongOptionKind::detail) {
        if (!value) {
            LongOptions.*row.flagField = kInfoFull;
        } else if (strcmp(value, "brief") == 0) {
            LongOptions.*row.flagField = kInfoBrief;
        } else {
            badOption("--%s takes no value or brief, not '%s'", name, value);
        }
        return LongOptionsRequest::run;
    }
    // "--summary=" is refused too: its value is empty but not null.
    if (!row.valueName) {
        if (value) {
            badOption("--%s takes no value, not '%s'", name, value);
        }
        if (row.kind == LongOptionKind::flag) {
            LongOptions.*row.flagField = 1;
        }
        return row.requestAsked;
    }
    // Only a missing equals sign gives null. "--results=" arrives as an empty string and is
    // refused by applyValue instead.
    if (!value) {
        badOption("--%s needs a value: --%s=%s", name, name, row.valueName);
    }
    applyValue(row, value);
    return LongOptionsRequest::run;
}

}  // namespace

// Names stand without their dashes and must be unique, since the scan takes the first match.
// Another option of an existing kind needs only a row and a record member; a new kind also needs a
// helper and a case in applyValue.
const LongOptionRow kLongOptionRows[] = {
    requestRow("help", LongOptionsRequest::help, "print this text and exit"),
    requestRow("version", LongOptionsRequest::version, "print the program's version and exit"),
    flagRow("summary", &Record::summary, "print frame-time statistics when the run ends"),
    pathRow("results", &Record::resultsPath, "write the run's results to FILE (JSON)"),
    pathRow("frame-log", &Record::frameLogPath, "write every timed frame to FILE (CSV)"),
    frameLogFormatRow("frame-log-format", &Record::frameLogFormat,
                      "the frame log's columns (default csv; mangohud: as MangoHud logs)"),
    secondsRow("warmup", LongOptionKind::secondsOrZero, &Record::warmupSeconds,
               "leave the first SECONDS out of the statistics"),
    secondsRow("duration", LongOptionKind::seconds, &Record::durationSeconds,
               "end the run once SECONDS have been timed"),
    detailRow("info", &Record::info,
              "describe the window system and OpenGL (brief: count the extensions)"),
    requestRow("list-devices", LongOptionsRequest::listDevices,
               "list the displays and EGL devices a run can draw on, and exit"),
    countRow("swap-interval", &Record::swapInterval,
             "wait for N vertical blanks per swap (default 0)"),
    frameEndRow("frame-end", &Record::frameEnd, "how each timed frame ends (default swap)"),
    windowSystemRow("window-system", &Record::windowSystem,
                    "where to draw (default: from the environment)"),
    countRow("device", &Record::device, "the EGL device of an off-screen run"),
    sizeRow("client-size", &Record::clientSize,
            "draw in a client area of exactly WxH (not with -w or -fs)"),
    flagRow("frame-marker", &Record::frameMarker,
            "draw each frame's number in the top-left corner"),
    flagRow("breakdown", &Record::breakdown,
            "where each frame's time goes (with --summary, --results, --frame-log)"),
    flagRow("validate", &Record::validate,
            "check one picture against the scene's own equations before timing"),
    flagRow("presentation", &Record::presentation,
            "when each frame reached the screen (with --summary, --results, --frame-log)"),
    flagRow("count-pixels", &Record::countPixels,
            "count the pixels the scene draws in the first, untimed frame (with --results)"),
};
const int kLongOptionRowCount =
    static_cast<int>(sizeof kLongOptionRows / sizeof kLongOptionRows[0]);

// takenAsValue must have argc entries and is read without a null test. An argument marked there is
// skipped even if it looks like a long option: in "-p --summary" the second word is the value of
// -p. When an option is repeated, the later value replaces the earlier one.
LongOptionsRequest scanLongOptions(int argc, char** argv, const char* takenAsValue) {
    LongOptionsRequest pending = LongOptionsRequest::run;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A bare "--" was ignored before long options existed, and stays so.
        if (takenAsValue[i] || strncmp(argument, "--", 2) != 0 || argument[2] == '\0') {
            continue;
        }
        // The first equals sign ends the name, so "--results=a=b" gives the path "a=b". In
        // "--warmup=5" it stands at offset 8, and 8 - 2 leaves the name length 6.
        const char* equals = strchr(argument, '=');
        size_t nameLength =
            equals ? static_cast<size_t>(equals - argument - 2) : strlen(argument) - 2;
        const LongOptionRow* found = nullptr;
        // Comparing lengths first makes the match exact: "frame-log" does not match the row
        // "frame-log-format", and shortened names are unknown.
        for (const LongOptionRow& row : kLongOptionRows) {
            if (strlen(row.name) == nameLength &&
                strncmp(argument + 2, row.name, nameLength) == 0) {
                found = &row;
                break;
            }
        }
        if (!found) {
            badOption("unknown option '%s'", argument);
        }
        const LongOptionsRequest request = applyOption(*found, equals ? equals + 1 : nullptr);
        // Listing devices waits until the rest is scanned, so later settings are still applied and
        // checked, and a later --help or --version wins over it. Those two return at once, leaving
        // the arguments after them unread.
        if (request == LongOptionsRequest::listDevices) {
            pending = request;
        } else if (request != LongOptionsRequest::run) {
            return request;
        }
    }
    return pending;
}

void checkLongOptionsTogether() {
    // Looks at the value, not at whether the option was given, so an explicit
    // --frame-log-format=csv without a log passes.
    if (LongOptions.frameLogFormat != FrameLogFormat::csv && !LongOptions.frameLogPath) {
        badOption("--frame-log-format needs --frame-log=FILE");
    }
    // Measured figures that nothing would show are not measured.
    if (LongOptions.countPixels && !LongOptions.resultsPath) {
        badOption("--count-pixels needs --results=FILE");
    }
    if (LongOptions.breakdown && !LongOptions.summary && !LongOptions.resultsPath &&
        !LongOptions.frameLogPath) {
        badOption("--breakdown needs --summary, --results=FILE or --frame-log=FILE");
    }
    if (LongOptions.presentation && !LongOptions.summary && !LongOptions.resultsPath &&
        !LongOptions.frameLogPath) {
        badOption("--presentation needs --summary, --results=FILE or --frame-log=FILE");
    }
    // readSize accepts no side below 1, so a width above 0 means a size was given. scanOptions
    // sets sizeOption only when it accepts a size, so a refused -w value causes no conflict here.
    if (LongOptions.clientSize.width > 0 && WindowRequest.sizeOption) {
        badOption("--client-size cannot be given with %s: both set the window's size",
                  WindowRequest.sizeOption);
    }
}
