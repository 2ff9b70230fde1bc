#include "frame/gpu_timer.h"

#include <math.h>
#include <string.h>

#include "frame/benchmark.h"
#include "gl/gl_errors.h"
#include "gl/timer_queries.h"
#include "results/frame_results.h"
#include "state/long_options.h"

namespace {

enum class SlotState { free, drawing, awaited };

struct GpuTimerSlot {
    SlotState state;
    GLuint elapsedQuery;
    GLuint startQuery;  // GL_TIMESTAMP at the first draw; 0 without timestamps
    uint64_t frame;     // timed frame number; 0: the untimed first frame
    double interval;    // the frame's interval: no GPU time of it can be longer
    double submitted;   // benchmark clock as the first draw was submitted
    int age;            // frames since it was drawn
};

struct GpuTimerRecord {
    int active;
    int stride;     // time one frame in this many
    int untilNext;  // frames until the next one timed
    int firstResultSeen;
    int current;  // slot of the frame being drawn; -1: none
    int next;     // where the search for a free slot starts
    GpuTimerSlot slots[kGpuTimerSlots];
    // One pairing of the two clocks: GL nanoseconds and benchmark seconds.
    int64_t glReference;
    double clockReference;
};

GpuTimerRecord Ring = {0, 1, 0, 0, -1, 0, {}, 0, 0.0};

void deliver(GpuTimerSlot& slot, uint64_t elapsed, double now) {
    GpuTimingCountsRecord& counts = GpuTimingCounts;
    const TimerQueryCalls& calls = TimerQueries.calls;
    counts.read += 1;
    const double busy = (double)elapsed * 1e-9;
    // The first result of a context is garbage on some drivers (llvmpipe:
    // about 3.3e6 s), and no frame's drawing can outlast the frame.
    if (!Ring.firstResultSeen) {
        Ring.firstResultSeen = 1;
        counts.firstDropped += 1;
        return;
    }
    if (slot.frame == 0) {
        return;
    }
    // A pipelined GPU may draw a frame while later ones are submitted, so
    // its drawing can outlast its own interval, never the time since its
    // submission. Without that time, the frame's interval bounds it.
    const double bound = slot.submitted > 0.0 ? now - slot.submitted : slot.interval;
    if (!(busy <= bound)) {
        counts.implausible += 1;
        return;
    }
    double latency = NAN;
    if (slot.startQuery != 0) {
        uint64_t start = 0;
        calls.getQueryObjectui64v(slot.startQuery, kGlQueryResult, &start);
        const double onClock =
            Ring.clockReference + (double)((int64_t)start - Ring.glReference) * 1e-9;
        // A GPU may start a frame several frames after it was submitted, so
        // only a start before the submission is impossible.
        latency = onClock - slot.submitted;
        if (!(latency >= 0.0)) {
            latency = NAN;
        }
    }
    recordGpuTime(slot.frame, busy, latency);
}

void poll(GpuTimerSlot& slot, double now) {
    const TimerQueryCalls& calls = TimerQueries.calls;
    GLint available = 0;
    calls.getQueryObjectiv(slot.elapsedQuery, kGlQueryResultAvailable, &available);
    if (available && slot.startQuery != 0) {
        GLint started = 0;
        calls.getQueryObjectiv(slot.startQuery, kGlQueryResultAvailable, &started);
        available = started;
    }
    if (!available) {
        GpuTimingCounts.notReady += 1;
        slot.age += 1;
        if (slot.age > kGpuResultGiveUpFrames) {
            // Beginning a query again drops the result it still owes.
            GpuTimingCounts.givenUp += 1;
            slot.state = SlotState::free;
        }
        return;
    }
    uint64_t elapsed = 0;
    calls.getQueryObjectui64v(slot.elapsedQuery, kGlQueryResult, &elapsed);
    slot.state = SlotState::free;
    deliver(slot, elapsed, now);
}

}  // namespace

GpuTimingCountsRecord GpuTimingCounts;

void startGpuTimer() {
    if (!LongOptions.breakdown) {
        return;
    }
    lookUpTimerQueries();
    if (TimerQueries.support == TimerQuerySupport::none || TimerQueries.timeNothing) {
        return;
    }
    const bool stamps = TimerQueries.support == TimerQuerySupport::timestamps;
    Ring.stride = TimerQueries.timedOneIn > 1 ? TimerQueries.timedOneIn : 1;
    Ring.untilNext = 0;
    for (GpuTimerSlot& slot : Ring.slots) {
        memset(&slot, 0, sizeof slot);
        TimerQueries.calls.genQueries(1, &slot.elapsedQuery);
        if (stamps) {
            TimerQueries.calls.genQueries(1, &slot.startQuery);
        }
    }
    Ring.active = 1;
    Ring.current = -1;
    relateGpuClock();
    clearGlErrors();
}

void beginGpuFrame() {
    if (!Ring.active) {
        return;
    }
    Ring.current = -1;
    if (Ring.untilNext > 0) {
        Ring.untilNext -= 1;
        return;
    }
    Ring.untilNext = Ring.stride - 1;
    for (int i = 0; i < kGpuTimerSlots; ++i) {
        const int index = (Ring.next + i) % kGpuTimerSlots;
        if (Ring.slots[index].state == SlotState::free) {
            Ring.current = index;
            break;
        }
    }
    if (Ring.current < 0) {
        GpuTimingCounts.ringFull += 1;
        return;
    }
    Ring.next = (Ring.current + 1) % kGpuTimerSlots;
    GpuTimerSlot& slot = Ring.slots[Ring.current];
    slot.state = SlotState::drawing;
    slot.age = 0;
    // The calls' own time is in the frame: it is measured, as what the
    // queries cost where they are issued.
    slot.submitted = readClock();
    if (slot.startQuery != 0) {
        TimerQueries.calls.queryCounter(slot.startQuery, kGlTimestamp);
    }
    TimerQueries.calls.beginQuery(kGlTimeElapsed, slot.elapsedQuery);
    GpuTimingCounts.callSeconds += readClock() - slot.submitted;
}

void endGpuFrame() {
    if (Ring.active && Ring.current >= 0) {
        const double before = readClock();
        TimerQueries.calls.endQuery(kGlTimeElapsed);
        GpuTimingCounts.callSeconds += readClock() - before;
    }
}

void collectGpuTimes(uint64_t frame, double interval, double now) {
    if (!Ring.active) {
        return;
    }
    GpuTimingCountsRecord& counts = GpuTimingCounts;
    if (frame > 0) {
        if (Ring.current >= 0) {
            counts.queriedFrames += 1;
            counts.queriedSeconds += interval;
        } else {
            counts.unqueriedFrames += 1;
            counts.unqueriedSeconds += interval;
        }
    }
    if (Ring.current >= 0) {
        GpuTimerSlot& slot = Ring.slots[Ring.current];
        slot.frame = frame;
        slot.interval = interval;
        slot.state = SlotState::awaited;
        counts.timed += 1;
        Ring.current = -1;
    }
    // Oldest first, so that the first result of the context is the first read.
    for (int i = 0; i < kGpuTimerSlots; ++i) {
        GpuTimerSlot& slot = Ring.slots[(Ring.next + i) % kGpuTimerSlots];
        if (slot.state == SlotState::awaited) {
            poll(slot, now);
        }
    }
}

void relateGpuClock() {
    if (!Ring.active || TimerQueries.support != TimerQuerySupport::timestamps) {
        return;
    }
    // The GL clock read between two benchmark readings, paired with their
    // middle. glGetInteger64v(GL_TIMESTAMP) does not wait for the drawing.
    const double before = readClock();
    int64_t glNow = 0;
    TimerQueries.calls.getInteger64v(kGlTimestamp, &glNow);
    const double after = readClock();
    Ring.glReference = glNow;
    Ring.clockReference = before + (after - before) * 0.5;
}

void finishGpuTimer() {
    if (!Ring.active) {
        return;
    }
    const double now = readClock();
    for (GpuTimerSlot& slot : Ring.slots) {
        if (slot.state == SlotState::awaited) {
            poll(slot, now);
        }
        if (slot.state != SlotState::free) {
            GpuTimingCounts.pendingAtEnd += 1;
            slot.state = SlotState::free;
        }
    }
    Ring.active = 0;
    recordGpuTimingCounts(GpuTimingCounts);
}

void restoreFrameDefaults() {
    memset(&Ring, 0, sizeof Ring);
    Ring.stride = 1;
    Ring.current = -1;
    memset(&GpuTimingCounts, 0, sizeof GpuTimingCounts);
    BenchmarkCounters = {0.0, 0.0, 0.0, 0, 0};
}
