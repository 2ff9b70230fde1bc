// The frame log (--frame-log=FILE): one CSV line per timed frame, kept in a
// fixed buffer and written out when a period is reported, when the buffer
// is full, and at the end: always between two timed intervals.
#pragma once

#include <stdio.h>

constexpr int kFrameLogCapacity = 16384;

struct FrameLogEntry {
    double start;     // seconds since timing started
    double interval;  // seconds
    int clientWidth;
    int clientHeight;
    int warmup;
    // --breakdown: seconds, NaN where not known (written empty).
    double parts[5];  // cpu busy, swap, frame end, GPU busy, GPU latency
};

struct FrameLog {
    FILE* file;           // null when no frame log was asked for
    long long nextFrame;  // number of the next frame written
    int lastWidth;        // client size of the last line written
    int lastHeight;
    int count;
    int writeFailed;  // errno of the first failed write, 0 while all went well
    int breakdown;    // the breakdown's columns are written
    FrameLogEntry entries[kFrameLogCapacity];
};

// Creates path (emptying any file there) and writes the header line, with
// the breakdown's columns when asked. False with errno set when the file
// cannot be created.
bool openFrameLog(FrameLog* log, const char* path, bool breakdown = false);
// Keeps one frame; writes the buffer out first when it is full.
void addFrameLogEntry(FrameLog* log, double start, double interval, int clientWidth,
                      int clientHeight, int warmup);
// Writes out the buffered frames but the last `keep`, which stay buffered
// (GPU times still to come may fill them).
void writeFrameLog(FrameLog* log, int keep = 0);
// The buffered entry of frame number `frame`; null when it is written or
// not yet there.
FrameLogEntry* bufferedFrameLogEntry(FrameLog* log, long long frame);
// Writes out the buffer and closes the file: 0, or the errno of the first
// write that failed.
int closeFrameLog(FrameLog* log);
