/*
 * Sorts each frame's time into histograms for the current period and, after the warm-up, for the
 * whole run, and takes machine and thread samples whose differences give the CPU use. Everything
 * sits in one global record. startBreakdown prepares it, sampleBreakdownStart sets the baselines,
 * the record functions fill it, each report closes a period, and finishBreakdown works out the
 * run's CPU use. The machine's start and end samples are taken even without --breakdown;
 * histograms and thread times need it.
 */
#include "results/breakdown_results.h"

#include <math.h>
#include <string.h>

#include "gl/timer_queries.h"
#include "state/long_options.h"

BreakdownResultsRecord BreakdownResults;

namespace {

void readThreads(ThreadSet* set) {
    set->count = readThreadCpuTimes(set->threads, kThreadCapacity);
}

// The period takes warm-up frames too; the run's histograms leave them out.
void addPart(int part, double seconds, bool measured) {
    BreakdownResultsRecord& breakdown = BreakdownResults;
    addFrameTime(&breakdown.period.parts[part], seconds);
    if (measured) {
        addFrameTime(&breakdown.run.parts[part], seconds);
    }
}

}  // namespace

void startBreakdown() {
    BreakdownResultsRecord& breakdown = BreakdownResults;
    describeMachine(&breakdown.machine);
    breakdown.active = LongOptions.breakdown;
    if (breakdown.active) {
        // Writing the whole arrays now touches their memory before timing begins, not at the first
        // frame or report.
        memset(breakdown.periods, 0, sizeof breakdown.periods);
        memset(&breakdown.period, 0, sizeof breakdown.period);
        memset(&breakdown.run, 0, sizeof breakdown.run);
        clearBreakdown(&breakdown.period);
        clearBreakdown(&breakdown.run);
    }
}

void sampleBreakdownStart() {
    BreakdownResultsRecord& breakdown = BreakdownResults;
    breakdown.started = 1;
    sampleMachine(&breakdown.start);
    // The first period has no report before it, so its CPU use counts from the start sample.
    breakdown.lastReport = breakdown.start;
    if (breakdown.active) {
        readThreads(&breakdown.startThreads);
        breakdown.lastThreads = breakdown.startThreads;
    }
}

void recordFrameParts(double cpuBusy, double swap, double frameEnd) {
    const RunResultsRecord& results = RunResults;
    if (!BreakdownResults.active) {
        return;
    }
    // The warm-up is the run's first frames: the frame just recorded is in
    // it when every frame so far is.
    const bool measured = results.warmupFrames != results.timedFrames;
    addPart(kCpuBusy, cpuBusy, measured);
    addPart(kSwap, swap, measured);
    addPart(kFrameEnd, frameEnd, measured);
    FrameLog* log = &RunResults.frameLog;
    // timedFrames already includes this frame, so it doubles as its number in the log; the entry
    // must have been added before this call.
    if (FrameLogEntry* entry = bufferedFrameLogEntry(log, (long long)results.timedFrames)) {
        entry->parts[0] = cpuBusy;
        entry->parts[1] = swap;
        entry->parts[2] = frameEnd;
    }
}

void recordGpuTime(uint64_t frame, double busy, double latency) {
    const RunResultsRecord& results = RunResults;
    if (!BreakdownResults.active) {
        return;
    }
    // The frame's own number decides, since its result arrives later: with 10 warm-up frames,
    // frame 10 is left out of the run and frame 11 is the first counted.
    const bool measured = frame > results.warmupFrames;
    addPart(kGpuBusy, busy, measured);
    if (isfinite(latency)) {
        addPart(kGpuLatency, latency, measured);
    }
    // When the log line is already written there is no entry, and the times count in the
    // histograms alone.
    if (FrameLogEntry* entry = bufferedFrameLogEntry(&RunResults.frameLog, (long long)frame)) {
        entry->parts[3] = busy;
        entry->parts[4] = latency;
    }
}

void recordGpuTimingCounts(const GpuTimingCountsRecord& counts) {
    BreakdownResults.gpuCounts = counts;
}

void noteBreakdownReport(int index) {
    BreakdownResultsRecord& breakdown = BreakdownResults;
    if (!breakdown.active) {
        return;
    }
    MachineSample sample;
    sampleMachine(&sample);
    ThreadSet& threads = breakdown.endThreads;  // scratch until the end
    readThreads(&threads);
    // A report that is not kept still clears the histograms and moves the baselines below, so the
    // next period starts here.
    if (index >= 0) {
        PeriodBreakdown& period = breakdown.periods[index];
        computeBreakdownFigures(&breakdown.period, &period.figures);
        computeCpuUse(breakdown.lastReport, sample, breakdown.lastThreads, threads, &period.cpu);
    }
    clearBreakdown(&breakdown.period);
    breakdown.lastReport = sample;
    breakdown.lastThreads = threads;
}

void sampleBreakdownEnd() {
    BreakdownResultsRecord& breakdown = BreakdownResults;
    // The first end sample stands: a second call must not stretch the run's wall time.
    if (!breakdown.started || breakdown.ended) {
        return;
    }
    breakdown.ended = 1;
    sampleMachine(&breakdown.end);
    breakdown.peakResidentKilobytes = readPeakResidentKilobytes();
    if (breakdown.active) {
        readThreads(&breakdown.endThreads);
    }
}

void finishBreakdown() {
    BreakdownResultsRecord& breakdown = BreakdownResults;
    if (!breakdown.started) {
        return;
    }
    sampleBreakdownEnd();
    computeCpuUse(breakdown.start, breakdown.end, breakdown.startThreads, breakdown.endThreads,
                  &breakdown.runCpu);
}

void restoreBreakdownDefaults() {
    memset(&BreakdownResults, 0, sizeof BreakdownResults);
}
