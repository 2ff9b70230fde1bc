#include "frame/benchmark.h"

#include <stdint.h>
#include <stdio.h>

#include "frame/gpu_timer.h"
#include "gl/gl_errors.h"
#include "platform/platform.h"
#include "results/frame_results.h"
#include "results/presentation_results.h"
#include "scene/scene_state.h"
#include "state/long_options.h"
#include "state/program_state.h"
#include "state/standard_streams.h"

BenchmarkCountersRecord BenchmarkCounters = {0.0, 0.0, 0.0, 0, 0};

namespace {

// The two readings of --breakdown in the frame being drawn.
struct SwapReadings {
    double start;
    double end;
};
SwapReadings Swap;

// The frame limit of -f is passed: the frame just timed was one more than it.
bool frameLimitPassed() {
    return RunSettings.maxFrames != 0 && BenchmarkCounters.totalFrames > RunSettings.maxFrames;
}

}  // namespace

double readClock() {
    // Asked on every reading; the frequency is not kept.
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) {
        return (double)GetTickCount() * 0.001;
    }
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}

void markSwapStart() {
    if (LongOptions.breakdown) {
        Swap.start = readClock();
    }
}

void markSwapEnd() {
    if (LongOptions.breakdown || LongOptions.presentation) {
        Swap.end = readClock();
    }
}

int accountFrame(int clientWidth, int clientHeight) {
    BenchmarkCountersRecord& counters = BenchmarkCounters;

    // Set once the run's timed seconds reach --duration: the run then ends
    // as at the frame limit, with a last report.
    int durationReached = 0;

    // lastFrameTime 0: the first frame (with the scene set-up) is not timed.
    if (!(counters.lastFrameTime > 0.0)) {
        // Its drawing's query is read and dropped as any other's.
        collectGpuTimes(0, 0.0, 0.0);
    } else {
        const double now = readClock();
        const double interval = now - counters.lastFrameTime;
        counters.periodSeconds += interval;
        counters.periodFrames += 1;
        // Saturates instead of overflowing; a limit of INT32_MAX can then
        // never be passed.
        if (counters.totalFrames < INT32_MAX) {
            counters.totalFrames += 1;
        }
        // The client area once per frame, also when stereo draws it twice.
        const double megapixels = (double)clientHeight * (double)clientWidth / 1000000.0;
        counters.periodMegapixels += megapixels;
        // Between the two clock readings, so it counts in no frame.
        durationReached = recordTimedFrame(counters.lastFrameTime, interval, megapixels,
                                           clientWidth, clientHeight);
        if (LongOptions.presentation) {
            recordPresentationFrame((uint64_t)counters.totalFrames, Swap.end);
        }
        if (LongOptions.breakdown) {
            // Differences of readings of one clock within a factor of two of
            // each other are exact, and so are their sums: the three parts
            // add up to the interval to the last bit.
            recordFrameParts(Swap.start - counters.lastFrameTime, Swap.end - Swap.start,
                             now - Swap.end);
            collectGpuTimes((uint64_t)counters.totalFrames, interval, now);
        }

        if (counters.periodSeconds > RunSettings.reportInterval || frameLimitPassed() ||
            durationReached) {
            char line[kStatusTextSize];
            snprintf(line, kStatusTextCapacity, "%f frames/sec - %f Mpixels/sec",
                     (double)counters.periodFrames / counters.periodSeconds,
                     counters.periodMegapixels / counters.periodSeconds);
            printf("%s\n", line);
            flushStandardOutput();
            showStatusText(line);
            recordReport(
                {counters.periodSeconds, counters.periodMegapixels, counters.periodFrames});
            counters.periodMegapixels = 0.0;
            counters.periodSeconds = 0.0;
            counters.periodFrames = 0;
            relateGpuClock();
            // Once per report, outside every timed interval: a scene that
            // OpenGL could not hold is not measured any further.
            if (reportOutOfMemory("while drawing")) {
                noteRunEnd(RunEnd::outOfMemory);
                return -1;
            }
        }
    }

    if (frameLimitPassed()) {
        noteRunEnd(RunEnd::frameLimit);
        return -1;
    }
    if (durationReached) {
        noteRunEnd(RunEnd::duration);
        return -1;
    }
    // Taken after the report, so formatting and printing count in no frame.
    counters.lastFrameTime = readClock();
    return 0;
}
