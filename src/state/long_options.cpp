#include "state/long_options.h"

LongOptionsRecord LongOptions = {
    0,  nullptr, nullptr, 0.0, 0.0, 0, 0, FrameEnd::swap, WindowSystemChoice::fromEnvironment,
    -1, 0};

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
    LongOptions = {
        0,  nullptr, nullptr, 0.0, 0.0, 0, 0, FrameEnd::swap, WindowSystemChoice::fromEnvironment,
        -1, 0};
}
