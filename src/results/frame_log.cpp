#include "results/frame_log.h"

#include <errno.h>
#include <string.h>

bool openFrameLog(FrameLog* log, const char* path) {
    log->count = 0;
    log->nextFrame = 1;
    log->lastWidth = -1;
    log->lastHeight = -1;
    log->writeFailed = 0;
    log->file = fopen(path, "w");
    if (!log->file) {
        return false;
    }
    fprintf(log->file, "frame,start_s,interval_s,warmup,client_width,client_height\n");
    // The whole buffer is touched now, so memory does not grow during the run.
    memset(log->entries, 0, sizeof log->entries);
    return true;
}

void addFrameLogEntry(FrameLog* log, double start, double interval, int clientWidth,
                      int clientHeight, int warmup) {
    if (!log->file) {
        return;
    }
    if (log->count == kFrameLogCapacity) {
        writeFrameLog(log);
    }
    FrameLogEntry& entry = log->entries[log->count++];
    entry.start = start;
    entry.interval = interval;
    entry.clientWidth = clientWidth;
    entry.clientHeight = clientHeight;
    entry.warmup = warmup;
}

void writeFrameLog(FrameLog* log) {
    if (!log->file) {
        return;
    }
    for (int i = 0; i < log->count; ++i) {
        const FrameLogEntry& entry = log->entries[i];
        // The client size only on the first line and where it changed.
        if (entry.clientWidth != log->lastWidth || entry.clientHeight != log->lastHeight) {
            fprintf(log->file, "%lld,%.9f,%.9f,%d,%d,%d\n", log->nextFrame, entry.start,
                    entry.interval, entry.warmup, entry.clientWidth, entry.clientHeight);
            log->lastWidth = entry.clientWidth;
            log->lastHeight = entry.clientHeight;
        } else {
            fprintf(log->file, "%lld,%.9f,%.9f,%d,,\n", log->nextFrame, entry.start, entry.interval,
                    entry.warmup);
        }
        ++log->nextFrame;
    }
    log->count = 0;
    if (fflush(log->file) != 0 && log->writeFailed == 0) {
        log->writeFailed = errno != 0 ? errno : EIO;
    }
}

int closeFrameLog(FrameLog* log) {
    if (!log->file) {
        return 0;
    }
    writeFrameLog(log);
    if (ferror(log->file) && log->writeFailed == 0) {
        log->writeFailed = EIO;
    }
    if (fclose(log->file) != 0 && log->writeFailed == 0) {
        log->writeFailed = errno != 0 ? errno : EIO;
    }
    log->file = nullptr;
    return log->writeFailed;
}
