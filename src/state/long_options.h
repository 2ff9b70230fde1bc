// The long options' record: what "--name" and "--name=value" chose, read by
// every part that an option changes. The scan that fills it is app/'s.
#pragma once

#include "platform/platform_info.h"

enum class FrameEnd { swap, finish, readPixels };

// The frame log's columns: the program's own CSV, or MangoHud's.
enum class FrameLogFormat { csv, mangohud };

// A width and a height asked for on the command line; 0 x 0: not asked for.
struct RequestedSize {
    int width;
    int height;
};

struct LongOptionsRecord {
    int summary;                      // --summary
    const char* resultsPath;          // --results=FILE; null when not asked for
    const char* frameLogPath;         // --frame-log=FILE
    FrameLogFormat frameLogFormat;    // --frame-log-format=csv|mangohud
    double warmupSeconds;             // --warmup=SECONDS; 0: no warm-up
    double durationSeconds;           // --duration=SECONDS; 0: no duration
    int info;                         // --info (kInfoFull), --info=brief (kInfoBrief); 0: none
    int swapInterval;                 // --swap-interval=N
    FrameEnd frameEnd;                // --frame-end=swap|finish|readpixels
    WindowSystemChoice windowSystem;  // --window-system=x11|wayland|offscreen
    int device;                       // --device=N; -1: the layer's choice
    int frameMarker;                  // --frame-marker
    int breakdown;                    // --breakdown
    RequestedSize clientSize;         // --client-size=WxH
    int validate;                     // --validate
    int presentation;                 // --presentation
    int countPixels;                  // --count-pixels
};

extern LongOptionsRecord LongOptions;

// The --info block in full, or with the extensions counted instead of listed.
constexpr int kInfoFull = 1;
constexpr int kInfoBrief = 2;

// The exit status of an unknown long option, a bad value or an output file
// that cannot be written, before any window opens.
constexpr int kBadOptionStatus = 2;
// The exit status of a run whose picture failed --validate and that
// otherwise ended as a complete run does.
constexpr int kValidationFailedStatus = 3;

// The value's name as --frame-end and --window-system take it, and as the
// results file records it ("environment" for the default choice).
const char* frameEndName(FrameEnd end);
const char* frameLogFormatName(FrameLogFormat format);
const char* windowSystemChoiceName(WindowSystemChoice choice);

void restoreLongOptionDefaults();
