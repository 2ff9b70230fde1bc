// The frame log (--frame-log=FILE): one line per timed frame, kept in a
// fixed buffer and written out when a period is reported, when the buffer
// is full, and at the end: always between two timed intervals. The lines go
// to a temporary file beside FILE that takes FILE's place when the run
// ends, so a run that fails leaves an old log as it was. Two formats: the
// program's own CSV, and the CSV that MangoHud writes.
#pragma once

#include <stdio.h>

#include "platform/whole_file.h"
#include "state/long_options.h"

constexpr int kFrameLogCapacity = 16384;

struct FrameLogEntry {
    double start;     // seconds since timing started
    double interval;  // seconds
    int clientWidth;
    int clientHeight;
    int warmup;
    // --breakdown: seconds, NaN where not known (written empty).
    double parts[5];  // cpu busy, swap, frame end, GPU busy, GPU latency
    // --presentation: 0 while no answer came, 1 presented, 2 discarded; when
    // (seconds since timing started), the latency from the swap's end
    // (seconds, NaN where not known) and the flags.
    int presentState;
    double presentedAt;
    double presentLatency;
    unsigned presentFlags;
};

// The system line of a MangoHud log; an empty field is one not known.
struct FrameLogSystem {
    const char* operatingSystem;
    const char* cpu;
    const char* gpu;
    long long memoryKilobytes;  // 0: not known
    const char* kernel;
    const char* driver;
};

struct FrameLog {
    FILE* file;  // null when no frame log was asked for (or before it is opened)
    FrameLogFormat format;
    long long nextFrame;  // number of the next frame written
    int lastWidth;        // client size of the last line written
    int lastHeight;
    int count;
    int writeFailed;  // errno of the first failed write, 0 while all went well
    int breakdown;    // the CSV has the breakdown's columns
    int presentation; // the CSV has the presentation's columns
    OutputFile output;
    FrameLogEntry entries[kFrameLogCapacity];
};

// Opens the log at a prepared output (prepareOutputFile): its temporary
// file, or a pipe in place. The CSV header line is written now (with the
// breakdown's columns when asked), MangoHud's header lines by
// writeFrameLogHeader. False with the reason.
bool openFrameLog(FrameLog* log, const OutputFile& prepared, FrameLogFormat format, char* reason,
                  size_t reasonSize, bool breakdown = false, bool presentation = false);
// The header lines that need the rendering context (MangoHud's system
// line); before the first frame.
void writeFrameLogHeader(FrameLog* log, const FrameLogSystem& system);
// Keeps one frame; writes the buffer out first when it is full.
void addFrameLogEntry(FrameLog* log, double start, double interval, int clientWidth,
                      int clientHeight, int warmup);
// Writes out the buffered frames but the last `keep`, which stay buffered
// (GPU times still to come may fill them).
void writeFrameLog(FrameLog* log, int keep = 0);
// The buffered entry of frame number `frame`; null when it is written or
// not yet there.
FrameLogEntry* bufferedFrameLogEntry(FrameLog* log, long long frame);
// Writes out the buffer and puts the log in place. False with the reason
// of the first failure; the old file at the path then stays.
bool closeFrameLog(FrameLog* log, char* reason, size_t reasonSize);
// Drops the log: the old file at the path stays as it was.
void discardFrameLog(FrameLog* log);
