/*
 * Buffers one entry per frame and turns the entries into text lines in batches, in one of two CSV
 * formats. openFrameLog comes first, then writeFrameLogHeader, then an addFrameLogEntry per frame;
 * figures that arrive late are filled in through bufferedFrameLogEntry while the entry is still
 * buffered. nextFrame, the number of the oldest buffered frame, ties frame numbers to buffer
 * positions. closeFrameLog commits the output and discardFrameLog drops it. A null file means no
 * open log, and the calls after opening then do nothing.
 */
#include "results/frame_log.h"

#include <errno.h>
#include <math.h>
#include <string.h>

namespace {

// A field of MangoHud's system line: its CSV has no quoting, so the
// separators a value could hold are replaced.
void writeSystemField(FILE* file, const char* text, bool last) {
    // Null text gives an empty field, and each separator becomes one space, so the column count
    // holds.
    for (const char* c = text ? text : ""; *c; ++c) {
        fputc(*c == ',' || *c == '\n' || *c == '\r' ? ' ' : *c, file);
    }
    fputc(last ? '\n' : ',', file);
}

// MangoHud's kernel field is the release alone ("6.1.0-18-amd64"), the
// second word of "Linux 6.1.0-18-amd64 #1 SMP ...".
void writeKernelRelease(FILE* file, const char* kernel) {
    char release[256] = "";
    if (kernel) {
        const char* space = strchr(kernel, ' ');
        const char* start = space ? space + 1 : kernel;
        size_t length = strcspn(start, " ");
        // A longer word is cut to 255 bytes to leave room for the terminator. Text without a space
        // is taken whole from its start.
        if (length >= sizeof release) {
            length = sizeof release - 1;
        }
        memcpy(release, start, length);
        release[length] = '\0';
    }
    writeSystemField(file, release, false);
}

// Unknown values still get their commas, so every line has as many fields as the header names.
void writeCsvLine(FrameLog* log, const FrameLogEntry& entry) {
    // The client size only on the first line and where it changed.
    if (entry.clientWidth != log->lastWidth || entry.clientHeight != log->lastHeight) {
        fprintf(log->file, "%lld,%.9f,%.9f,%d,%d,%d", log->nextFrame, entry.start, entry.interval,
                entry.warmup, entry.clientWidth, entry.clientHeight);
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
    if (log->presentation) {
        // Empty while no answer came; "0" for a discarded frame.
        if (entry.presentState == 1) {
            fprintf(log->file, ",1,%.9f,", entry.presentedAt);
            if (isfinite(entry.presentLatency)) {
                fprintf(log->file, "%.9f", entry.presentLatency);
            }
            fprintf(log->file, ",%u", entry.presentFlags);
        } else if (entry.presentState == 2) {
            fputs(",0,,,", log->file);
        } else {
            fputs(",,,,", log->file);
        }
    }
    fputs("\n", log->file);
}

// MangoHud's columns: frames/sec with six significant digits, the frame
// time in whole microseconds, the end of the frame in whole nanoseconds
// since the log began; what the program does not measure (loads,
// temperatures, clocks, memory) is 0, as MangoHud writes what it cannot read.
void writeMangoHudLine(FrameLog* log, const FrameLogEntry& entry) {
    // A zero interval gives 0 rather than infinity. A frame with start 1.5 and interval 0.25 is
    // written as 4 frames per second, 250000 microseconds and an end of 1750000000 nanoseconds.
    const double fps = entry.interval > 0.0 ? 1.0 / entry.interval : 0.0;
    fprintf(log->file, "%g,%.0f,0,0,0,0,0,0,0,0,0,%.0f\n", fps, entry.interval * 1e6,
            floor((entry.start + entry.interval) * 1e9));
}

}  // namespace

bool openFrameLog(FrameLog* log, const OutputFile& prepared, FrameLogFormat format, char* reason,
                  size_t reasonSize, bool breakdown, bool presentation) {
    log->count = 0;
    log->nextFrame = 1;
    // No client size is -1, so the first line written always carries its size.
    log->lastWidth = -1;
    log->lastHeight = -1;
    log->writeFailed = 0;
    log->format = format;
    // The extra columns exist in the program's own CSV alone; for MangoHud's format both flags are
    // off whatever was asked.
    log->breakdown = breakdown && format == FrameLogFormat::csv;
    log->presentation = presentation && format == FrameLogFormat::csv;
    log->file = nullptr;
    log->output = prepared;
    if (!openOutputFile(&log->output, reason, reasonSize)) {
        // file is still null here, so later calls on this log do nothing.
        discardOutputFile(&log->output);
        return false;
    }
    log->file = log->output.file;
    if (format == FrameLogFormat::csv) {
        fprintf(log->file, "frame,start_s,interval_s,warmup,client_width,client_height%s%s\n",
                log->breakdown ? ",cpu_busy_s,swap_s,frame_end_s,gpu_busy_s,gpu_latency_s" : "",
                log->presentation ? ",presented,presented_s,present_latency_s,present_flags" : "");
    }
    // The whole buffer is touched now, so memory does not grow during the run.
    memset(log->entries, 0, sizeof log->entries);
    return true;
}

void writeFrameLogHeader(FrameLog* log, const FrameLogSystem& system) {
    if (!log->file || log->format != FrameLogFormat::mangohud) {
        return;
    }
    fputs("os,cpu,gpu,ram,kernel,driver,cpuscheduler\n", log->file);
    writeSystemField(log->file, system.operatingSystem, false);
    writeSystemField(log->file, system.cpu, false);
    writeSystemField(log->file, system.gpu, false);
    if (system.memoryKilobytes > 0) {
        fprintf(log->file, "%lld,", system.memoryKilobytes);
    } else {
        writeSystemField(log->file, "", false);
    }
    writeKernelRelease(log->file, system.kernel);
    writeSystemField(log->file, system.driver, false);
    // The last column, cpuscheduler, is left empty and ends the line.
    writeSystemField(log->file, "", true);
    fputs(
        "fps,frametime,cpu_load,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,gpu_mem_clock,"
        "gpu_vram_used,gpu_power,ram_used,elapsed\n",
        log->file);
}

void addFrameLogEntry(FrameLog* log, double start, double interval, int clientWidth,
                      int clientHeight, int warmup) {
    if (!log->file) {
        return;
    }
    // A full buffer is written out with nothing kept, so GPU times still to come for those frames
    // find no entry and their fields stay empty.
    if (log->count == kFrameLogCapacity) {
        writeFrameLog(log);
    }
    FrameLogEntry& entry = log->entries[log->count++];
    entry.start = start;
    entry.interval = interval;
    entry.clientWidth = clientWidth;
    entry.clientHeight = clientHeight;
    entry.warmup = warmup;
    // Entries are reused, so each late figure is reset to unknown; otherwise a frame without an
    // answer would show an older frame's values.
    for (double& part : entry.parts) {
        part = NAN;
    }
    entry.presentState = 0;
    entry.presentedAt = NAN;
    entry.presentLatency = NAN;
    entry.presentFlags = 0;
}

FrameLogEntry* bufferedFrameLogEntry(FrameLog* log, long long frame) {
    // With nextFrame 101 and count 3, frames 101 to 103 map to entries 0 to 2; 100 is already
    // written and 104 not yet added. The pointer holds until the next write-out, which shifts the
    // entries.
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
    // With count 100 and keep 8, 92 lines are written; with count 5 and keep 8, none.
    const int written = log->count > keep ? log->count - keep : 0;
    for (int i = 0; i < written; ++i) {
        if (log->format == FrameLogFormat::mangohud) {
            writeMangoHudLine(log, log->entries[i]);
        } else {
            writeCsvLine(log, log->entries[i]);
        }
        // Advances once per line, as it is both the number printed and the base for finding
        // entries.
        ++log->nextFrame;
    }
    // The kept entries move to the front. The two ranges may overlap, which memmove allows and
    // memcpy does not.
    memmove(log->entries, log->entries + written, sizeof log->entries[0] * (log->count - written));
    log->count -= written;
    // Later failures do not replace the first error. EIO stands in when errno is 0, because 0 in
    // writeFailed means that all went well.
    if (fflush(log->file) != 0 && log->writeFailed == 0) {
        log->writeFailed = errno != 0 ? errno : EIO;
    }
}

bool closeFrameLog(FrameLog* log, char* reason, size_t reasonSize) {
    if (!log->file) {
        return true;
    }
    writeFrameLog(log);
    // Cleared before the output is committed or discarded, so a later close or discard does
    // nothing.
    log->file = nullptr;
    if (log->writeFailed != 0) {
        snprintf(reason, reasonSize, "%s", strerror(log->writeFailed));
        // After a failed write the output is dropped rather than committed, so an incomplete log
        // does not replace the old one.
        discardOutputFile(&log->output);
        return false;
    }
    return commitOutputFile(&log->output, reason, reasonSize);
}

void discardFrameLog(FrameLog* log) {
    if (log->file) {
        log->file = nullptr;
        discardOutputFile(&log->output);
    }
}
