// The long options: "--name" or "--name=value", one argument each, read
// after the single-dash scan from every argument it did not take as an
// option's value. They choose the extensions (statistics, results files,
// information, window system); the single-dash options keep their meaning.
#pragma once

#include "platform/platform_info.h"
#include "results/frame_log.h"

enum class FrameEnd { swap, finish, readPixels };

struct LongOptionsRecord {
    int summary;                      // --summary
    const char* resultsPath;          // --results=FILE; null when not asked for
    const char* frameLogPath;         // --frame-log=FILE
    FrameLogFormat frameLogFormat;    // --frame-log-format=csv|mangohud
    double warmupSeconds;             // --warmup=SECONDS; 0: no warm-up
    double durationSeconds;           // --duration=SECONDS; 0: no duration
    int info;                         // --info
    int swapInterval;                 // --swap-interval=N
    FrameEnd frameEnd;                // --frame-end=swap|finish|readpixels
    WindowSystemChoice windowSystem;  // --window-system=x11|wayland|offscreen
    int device;                       // --device=N; -1: the layer's choice
    int frameMarker;                  // --frame-marker
};

extern LongOptionsRecord LongOptions;

constexpr int kBadOptionStatus = 2;

// Reads every argument from element 1 on that begins with "--" and whose
// takenAsValue entry is 0. An unknown option or a bad value prints one line
// on standard error and ends the process with kBadOptionStatus; --help and
// --version print their text and end it with status 0.
void scanLongOptions(int argc, char** argv, const char* takenAsValue);

// Hands the choices that the platform needs to it; before the first window.
void applyPlatformOptions();

// The value's name as --frame-end and --window-system take it, and as the
// results file records it ("environment" for the default choice).
const char* frameEndName(FrameEnd end);
const char* frameLogFormatName(FrameLogFormat format);
const char* windowSystemChoiceName(WindowSystemChoice choice);

// One line per long option, for --help.
void writeLongOptionsUsage();

void restoreLongOptionDefaults();
