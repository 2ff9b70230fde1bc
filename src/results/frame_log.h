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
};

struct FrameLog {
    FILE* file;           // null when no frame log was asked for
    long long nextFrame;  // number of the next frame written
    int lastWidth;        // client size of the last line written
    int lastHeight;
    int count;
    int writeFailed;  // errno of the first failed write, 0 while all went well
    FrameLogEntry entries[kFrameLogCapacity];
};

// Creates path (emptying any file there) and writes the header line. False
// with errno set when the file cannot be created.
bool openFrameLog(FrameLog* log, const char* path);
// Keeps one frame; writes the buffer out first when it is full.
void addFrameLogEntry(FrameLog* log, double start, double interval, int clientWidth,
                      int clientHeight, int warmup);
// Writes out the buffered frames.
void writeFrameLog(FrameLog* log);
// Writes out the buffer and closes the file: 0, or the errno of the first
// write that failed.
int closeFrameLog(FrameLog* log);
