/*
 * Holds the one record of option values and turns its enum values back into words. Start-up and
 * reset copy the same constant, so a default is changed in one place. Its initialisers go by
 * position and must follow the field order of LongOptionsRecord.
 */
#include "state/long_options.h"

// The defaults, at start-up and after a reset.
static const LongOptionsRecord kLongOptionDefaults = {0,
                                                      nullptr,
                                                      nullptr,
                                                      FrameLogFormat::csv,
                                                      0.0,
                                                      0.0,
                                                      0,
                                                      0,
                                                      FrameEnd::swap,
                                                      WindowSystemChoice::fromEnvironment,
                                                      -1,
                                                      0,
                                                      0,
                                                      {0, 0},
                                                      0,
                                                      0,
                                                      0};

LongOptionsRecord LongOptions = kLongOptionDefaults;

const char* frameEndName(FrameEnd end) {
    switch (end) {
        case FrameEnd::swap:
            return "swap";
        case FrameEnd::finish:
            return "finish";
        case FrameEnd::readPixels:
            return "readpixels";
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // when a new enumerator has no name here.
    return "";
}

const char* frameLogFormatName(FrameLogFormat format) {
    // Every value but mangohud is named csv, so a third format would need its own test here.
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

void restoreLongOptionDefaults() {
    // Overwrites the two path pointers with null and frees nothing they pointed at.
    LongOptions = kLongOptionDefaults;
}
