/*
 * Passes report lines through a ring buffer to a thread that writes them to standard output, so
 * that a blocked write holds up only that thread. startReportOutput must come first; without it
 * queueReportLine writes directly. One mutex guards the ring, and one condition variable wakes
 * both the writer and finishReportOutput. The writer is detached and loops without end, so
 * finishReportOutput has to run before the process exits or queued lines may be lost.
 */
#include "observe/report_output.h"

#include <errno.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// About 4000 lines at the fastest report period: far more than a pipe holds.
constexpr size_t kQueueBytes = 256 * 1024;

// The queued bytes start at head, wrap at kQueueBytes and number used, which never exceeds
// kQueueBytes. The flag started is accessed without the lock; the writing thread does not touch
// it.
struct ReportOutputRecord {
    pthread_mutex_t lock;
    pthread_cond_t changed;  // on CLOCK_MONOTONIC
    bool started;
    bool broken;  // the reader went away: the rest is dropped silently
    char queue[kQueueBytes];
    size_t head;  // the next byte to write
    size_t used;
    uint64_t dropped;  // lines that found the queue full
};

ReportOutputRecord output = {PTHREAD_MUTEX_INITIALIZER, {}, false, false, {}, 0, 0, 0};

bool writeAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text += written;
        length -= (size_t)written;
    }
    return true;
}

void* writeReports(void*) {
    pthread_mutex_lock(&output.lock);
    for (;;) {
        while (output.used == 0) {
            pthread_cond_wait(&output.changed, &output.lock);
        }
        // The queued bytes up to the end of the ring, written unlocked.
        const size_t length =
            output.head + output.used > kQueueBytes ? kQueueBytes - output.head : output.used;
        // These bytes stay counted in used until the write is over, so queueReportLine cannot
        // overwrite them while the lock is free. With head 262000 and used 500, this turn writes
        // 144 bytes and the next one the other 356 from the start.
        const char* from = output.queue + output.head;
        pthread_mutex_unlock(&output.lock);
        const bool written = writeAll(from, length);
        pthread_mutex_lock(&output.lock);
        output.broken = output.broken || !written;
        output.head = (output.head + length) % kQueueBytes;
        output.used -= length;
        pthread_cond_broadcast(&output.changed);
    }
    return nullptr;
}

}  // namespace

bool startReportOutput() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    // Must precede pthread_create, as the new thread waits on this condition at once when the
    // queue is empty.
    pthread_cond_init(&output.changed, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_t writer;
    if (pthread_create(&writer, nullptr, writeReports, nullptr) != 0) {
        return false;
    }
    pthread_detach(writer);
    output.started = true;
    return true;
}

void queueReportLine(const char* line, size_t length) {
    if (!output.started) {
        fwrite(line, 1, length, stdout);
        fflush(stdout);
        return;
    }
    pthread_mutex_lock(&output.lock);
    if (output.broken) {
        // As a write to a pipe nobody reads any more: nothing to say.
    } else if (kQueueBytes - output.used < length) {
        output.dropped += 1;
    } else {
        const size_t tail = (output.head + output.used) % kQueueBytes;
        // The part that fits before the end of the ring; the rest goes to its start. With tail
        // 262100 and a line of 100 bytes, that is 44 and then 56.
        const size_t first = kQueueBytes - tail < length ? kQueueBytes - tail : length;
        memcpy(output.queue + tail, line, first);
        memcpy(output.queue, line + first, length - first);
        output.used += length;
        pthread_cond_broadcast(&output.changed);
    }
    pthread_mutex_unlock(&output.lock);
}

void finishReportOutput(double seconds) {
    if (!output.started) {
        return;
    }
    timespec until;
    // The same clock as the condition variable's, or the deadline would mean nothing to the timed
    // wait.
    clock_gettime(CLOCK_MONOTONIC, &until);
    const double at = (double)until.tv_sec + until.tv_nsec * 1e-9 + seconds;
    until.tv_sec = (time_t)at;
    until.tv_nsec = (long)((at - (double)until.tv_sec) * 1e9) % 1000000000L;
    pthread_mutex_lock(&output.lock);
    while (output.used > 0 && !output.broken &&
           pthread_cond_timedwait(&output.changed, &output.lock, &until) != ETIMEDOUT) {
    }
    uint64_t unwritten = output.dropped;
    // Each line break still queued counts as one unwritten line. After a failed write the queue is
    // not counted, but lines dropped earlier still are.
    for (size_t i = 0; i < output.used && !output.broken; ++i) {
        unwritten += output.queue[(output.head + i) % kQueueBytes] == '\n';
    }
    pthread_mutex_unlock(&output.lock);
    if (unwritten > 0) {
        fprintf(stderr,
                "orbitarium-observe: warning: standard output was not read: %" PRIu64
                " report lines were not written\n",
                unwritten);
    }
}
