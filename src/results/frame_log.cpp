#include "results/frame_log.h"

#include <errno.h>
#include <math.h>
#include <string.h>

bool openFrameLog(FrameLog* log, const char* path, bool breakdown) {
    log->count = 0;
    log->nextFrame = 1;
    log->lastWidth = -1;
    log->lastHeight = -1;
    log->writeFailed = 0;
    log->breakdown = breakdown;
    log->file = fopen(path, "w");
    if (!log->file) {
        return false;
    }
    fprintf(log->file, "frame,start_s,interval_s,warmup,client_width,client_height%s\n",
            breakdown ? ",cpu_busy_s,swap_s,frame_end_s,gpu_busy_s,gpu_latency_s" : "");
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
    for (double& part : entry.parts) {
        part = NAN;
    }
}

FrameLogEntry* bufferedFrameLogEntry(FrameLog* log, long long frame) {
    const long long index = frame - log->nextFrame;
    if (!log->file || index < 0 || index >= log->count) {
        return nullptr;
    }
    return &log->entries[index];
}

void writeFrameLog(FrameLog* log, int keep) {
    if (!log->file) {
        return;
    }
    const int written = log->count > keep ? log->count - keep : 0;
    for (int i = 0; i < written; ++i) {
        const FrameLogEntry& entry = log->entries[i];
        // The client size only on the first line and where it changed.
        if (entry.clientWidth != log->lastWidth || entry.clientHeight != log->lastHeight) {
            fprintf(log->file, "%lld,%.9f,%.9f,%d,%d,%d", log->nextFrame, entry.start,
                    entry.interval, entry.warmup, entry.clientWidth, entry.clientHeight);
            log->lastWidth = entry.clientWidth;
            log->lastHeight = entry.clientHeight;
        } else {
            fprintf(log->file, "%lld,%.9f,%.9f,%d,,", log->nextFrame, entry.start, entry.interval,
                    entry.warmup);
        }
        if (log->breakdown) {
            for (double part : entry.parts) {
                if (isfinite(part)) {
                    fprintf(log->file, ",%.9f", part);
                } else {
                    fputs(",", log->file);
                }
            }
        }
        fputs("\n", log->file);
        ++log->nextFrame;
    }
    memmove(log->entries, log->entries + written, sizeof log->entries[0] * (log->count - written));
    log->count -= written;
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
