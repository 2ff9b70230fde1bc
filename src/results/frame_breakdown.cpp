/*
 * Turns raw readings into figures and keeps no state of its own. Histograms become a mean,
 * percentiles and a maximum for each part; two samples of the machine and its threads become CPU
 * use, as differences divided by the wall time between them. Both compute functions zero their
 * output first, so a figure that cannot be had stays 0.
 */
#include "results/frame_breakdown.h"

#include <string.h>

const char* const kFramePartNames[kFramePartCount] = {"cpuBusy", "swap", "frameEnd", "gpuBusy",
                                                      "gpuLatency"};

void clearBreakdown(BreakdownHistograms* histograms) {
    for (FrameHistogram& histogram : histograms->parts) {
        clearHistogram(&histogram);
    }
}

void computeBreakdownFigures(const BreakdownHistograms* histograms, BreakdownFigures* figures) {
    memset(figures, 0, sizeof *figures);
    for (int i = 0; i < kFramePartCount; ++i) {
        const FrameHistogram& histogram = histograms->parts[i];
        PartFigures& part = figures->parts[i];
        part.frames = histogram.frames;
        // An empty part keeps its zeros, which also avoids dividing 0 by 0.
        if (histogram.frames == 0) {
            continue;
        }
        part.mean = histogram.seconds / (double)histogram.frames;
        part.p50 = frameTimePercentile(&histogram, 500);
        part.p90 = frameTimePercentile(&histogram, 900);
        part.p99 = frameTimePercentile(&histogram, 990);
        part.maximum = histogram.maximum;
    }
}

double threadSecondsSince(const ThreadSet& from, const ThreadCpuTime& thread) {
    for (int i = 0; i < from.count; ++i) {
        if (from.threads[i].id == thread.id) {
            const double seconds = thread.seconds - from.threads[i].seconds;
            // A reading lower than before, as a reused thread id can give, counts as 0 and not as
            // negative time.
            return seconds > 0.0 ? seconds : 0.0;
        }
    }
    return thread.seconds;
}

void computeCpuUse(const MachineSample& from, const MachineSample& to, const ThreadSet& fromThreads,
                   const ThreadSet& toThreads, CpuUse* use) {
    memset(use, 0, sizeof *use);
    const double wall = to.wallSeconds - from.wallSeconds;
    // The negated test refuses a NaN wall time as well as zero or less; known then stays 0.
    if (!(wall > 0.0) || from.processCpuSeconds < 0.0 || to.processCpuSeconds < 0.0) {
        return;
    }
    use->known = 1;
    use->wallSeconds = wall;
    const double process = to.processCpuSeconds - from.processCpuSeconds;
    // 3 CPU seconds over 2 wall seconds make 1.5 cores.
    use->processCores = process / wall;
    double program = 0.0, others = 0.0;
    // A thread that ended before the second sample is not in this set: its time is in processCores
    // but in neither thread sum.
    for (int i = 0; i < toThreads.count; ++i) {
        const ThreadCpuTime& thread = toThreads.threads[i];
        const double seconds = threadSecondsSince(fromThreads, thread);
        (thread.programThread ? program : others) += seconds;
    }
    use->programThreadCores = program / wall;
    use->otherThreadsCores = others / wall;
    // Busy sums over different numbers of cores cannot be subtracted.
    if (from.coresKnown && to.coresKnown && to.coresCounted == from.coresCounted) {
        use->otherProcessesKnown = 1;
        use->coresCounted = to.coresCounted;
        // /proc/stat counts in clock ticks: a small negative rest is rounding.
        const double rest = (to.coresBusySeconds - from.coresBusySeconds) - process;
        // If the counted cores were busy for 5 s in 2 s of wall time and this process used 3 s,
        // the rest is 2 s, or 1 core.
        use->otherProcessesCores = rest > 0.0 ? rest / wall : 0.0;
        const double total = to.coresTotalSeconds - from.coresTotalSeconds;
        const double steal = to.coresStealSeconds - from.coresStealSeconds;
        use->stealShare = total > 0.0 ? steal / total : 0.0;
    }
}
