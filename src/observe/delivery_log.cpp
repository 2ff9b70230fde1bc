#include "observe/delivery_log.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "platform/whole_file.h"
#include "text/terminal_text.h"

namespace {

// About 16 s of frames at 1000 frames/sec between two writes.
constexpr int kBufferedFrames = 16384;

struct DeliveryLogRecord {
    bool open;
    OutputFile output;
    const char* path;
    DeliveredFrame frames[kBufferedFrames];
    int count;
    uint64_t dropped;
    int writeError;  // errno of the first failed write
};

DeliveryLogRecord deliveryLog;
std::mutex deliveryLogLock;
// Held by the main thread while it writes, so the watcher never waits for the file.
std::mutex deliveryLogWriting;
DeliveredFrame writing[kBufferedFrames];

void cannotWrite(const char* reason) {
    char shown[4096];
    fprintf(stderr, "orbitarium-observe: cannot write the frame log to '%s': %s\n",
            terminalText(deliveryLog.path, shown, sizeof shown), reason);
}

void writeFrame(FILE* out, const DeliveredFrame& f) {
    fprintf(out, "%" PRIu32 ",%.9f", f.number, f.time);
    if (!f.vnc) {
        for (int i = 0; i < kDeliveryColumns + 3; ++i) {
            fputc(',', out);
        }
        fputc('\n', out);
        return;
    }
    uint64_t rectangles = 0;
    for (uint32_t count : f.rectangles) {
        rectangles += count;
    }
    fprintf(out, ",%" PRIu64 ",%" PRIu64 ",%" PRIu64, f.updates, f.bytes, rectangles);
    for (uint32_t count : f.rectangles) {
        fprintf(out, ",%" PRIu32, count);
    }
    fputc('\n', out);
}

}  // namespace

DeliveryColumn deliveryColumnOf(int32_t encoding, TightKind tight) {
    switch (encoding) {
        case 0:
            return kColumnRaw;
        case 1:
            return kColumnCopyRect;
        case 2:
            return kColumnRre;
        case 4:
            return kColumnCoRre;
        case 5:
            return kColumnHextile;
        case 6:
            return kColumnZlib;
        case 7:
            return tight == TightKind::jpeg       ? kColumnTightJpeg
                   : tight == TightKind::lossless ? kColumnTightLossless
                                                  : kColumnOther;
        case 8:
            return kColumnZlibHex;
        case 9:
            return kColumnUltra;
        case 15:
            return kColumnTrle;
        case 16:
            return kColumnZrle;
        case 17:
            return kColumnZywrle;
        default:
            return kColumnOther;
    }
}

bool deliveryLogWritable(const char* path) {
    deliveryLog.path = path;
    char reason[512];
    if (!prepareOutputFile(&deliveryLog.output, path, reason, sizeof reason) ||
        !openOutputFile(&deliveryLog.output, reason, sizeof reason)) {
        cannotWrite(reason);
        return false;
    }
    // A pipe that nobody reads must not hold the main thread's deadlines:
    // its writes fail instead, and the log with them.
    if (deliveryLog.output.direct) {
        const int fd = fileno(deliveryLog.output.file);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    deliveryLog.open = true;
    fputs(
        "frame,time_s,updates,bytes,rectangles,raw,copyrect,rre,corre,hextile,zlib,tight_jpeg,"
        "tight_lossless,zlibhex,trle,zrle,zywrle,ultra,other\n",
        deliveryLog.output.file);
    return true;
}

void logDeliveredFrame(const DeliveredFrame& frame) {
    const std::lock_guard<std::mutex> locked(deliveryLogLock);
    if (deliveryLog.open) {
        if (deliveryLog.count < kBufferedFrames) {
            deliveryLog.frames[deliveryLog.count++] = frame;
        } else {
            deliveryLog.dropped += 1;
        }
    }
}

void writeDeliveryLog() {
    const std::lock_guard<std::mutex> writingNow(deliveryLogWriting);
    int count = 0;
    bool open = false;
    {
        const std::lock_guard<std::mutex> locked(deliveryLogLock);
        count = deliveryLog.count;
        memcpy(writing, deliveryLog.frames, sizeof(DeliveredFrame) * (size_t)count);
        deliveryLog.count = 0;
        open = deliveryLog.open;
    }
    if (open && !deliveryLog.writeError) {
        FILE* out = deliveryLog.output.file;
        for (int i = 0; i < count; ++i) {
            writeFrame(out, writing[i]);
        }
        if ((fflush(out) != 0 || ferror(out)) && !deliveryLog.writeError) {
            deliveryLog.writeError = errno ? errno : EIO;
        }
    }
}

bool closeDeliveryLog() {
    if (!deliveryLog.open) {
        return true;
    }
    writeDeliveryLog();
    uint64_t dropped = 0;
    {
        const std::lock_guard<std::mutex> locked(deliveryLogLock);
        deliveryLog.open = false;
        dropped = deliveryLog.dropped;
    }
    if (dropped) {
        fprintf(stderr,
                "orbitarium-observe: warning: %" PRIu64
                " frames came while the frame log's buffer was full and are not in it\n",
                dropped);
    }
    char reason[512];
    if (deliveryLog.writeError) {
        discardOutputFile(&deliveryLog.output);
        cannotWrite(strerror(deliveryLog.writeError));
        return false;
    }
    if (!commitOutputFile(&deliveryLog.output, reason, sizeof reason)) {
        cannotWrite(reason);
        return false;
    }
    return true;
}

const OutputFile* deliveryLogOutput() {
    return deliveryLog.open ? &deliveryLog.output : nullptr;
}
