/*
 * Reduces the RunResults record to a RunSummary when the run is over, and prints that summary as
 * text. computeRunSummary takes the whole-run rates from the histogram of frames after the
 * warm-up, and the spread from the rates of the kept periods that qualify. writeRunSummary reads
 * the record again for the end, the exit status and the period sizes, so the record must stay as
 * it is between the two calls, except for an exit status that finishRun may still change. The
 * rates are gathered in static arrays, so two summaries cannot be computed at once.
 */
#include "results/run_summary.h"

#include <math.h>
#include <string.h>

#include "results/breakdown_report.h"
#include "results/presentation_report.h"
#include "state/program_state.h"

namespace {

// Gathered at the end only, so it is outside every timed interval.
double spreadRates[kPeriodCapacity];
// Work space for computePeriodSpread, as long as the rates because every kept period may count.
// Static, since each array takes 128 KiB with 8-byte doubles, a lot for a stack.
double spreadScratch[kPeriodCapacity];

// Phrases that complete "ended by" in the first summary line; runEndName holds the short forms. A
// new RunEnd needs a case in both, or it comes out as an empty string.
const char* endDescription(RunEnd end) {
    switch (end) {
        case RunEnd::frameLimit:
            return "the frame limit";
        case RunEnd::duration:
            return "the duration";
        case RunEnd::quit:
            return "a quit (key, close box or signal)";
        case RunEnd::messageLoopFailure:
            return "a failure of the message loop";
        case RunEnd::sceneSetupFailure:
            return "a failure of the scene set-up";
        case RunEnd::outOfMemory:
            return "OpenGL running out of memory";
    }
    return "";
}

double milliseconds(double seconds) {
    return seconds * 1000.0;
}

}  // namespace

const char* runEndName(RunEnd end) {
    switch (end) {
        case RunEnd::frameLimit:
            return "frame-limit";
        case RunEnd::duration:
            return "duration";
        case RunEnd::quit:
            return "quit";
        case RunEnd::messageLoopFailure:
            return "message-loop-failure";
        case RunEnd::sceneSetupFailure:
            return "scene-setup-failure";
        case RunEnd::outOfMemory:
            return "out-of-memory";
    }
    return "";
}

void computeRunSummary(RunSummary* summary) {
    const RunResultsRecord& results = RunResults;
    memset(summary, 0, sizeof *summary);
    summary->timedFrames = results.timedFrames;
    summary->timedSeconds = results.timedSeconds;
    summary->warmupFrames = results.warmupFrames;
    summary->warmupSeconds = results.warmupSeconds;
    // Warm-up frames are not in runHistogram, so measured.frames can be smaller than timedFrames,
    // which counts them.
    computeFrameTimeFigures(&results.runHistogram, &summary->measured);
    const double seconds = results.runHistogram.seconds;
    // With no frame after the warm-up both rates keep the 0 from the memset instead of becoming
    // 0/0. Otherwise 600 frames in 10 s give 60 frames/sec.
    if (results.runHistogram.frames > 0) {
        // Infinite when every measured interval was 0, as the report lines print it.
        summary->framesPerSecond = (double)results.runHistogram.frames / seconds;
        summary->megapixelsPerSecond = results.runMegapixels / seconds;
    }
    int count = 0;
    // An index into periods, not into spreadRates: the two drift apart as soon as a period is
    // skipped.
    int lastCounted = -1;
    // 0 is a valid period index, so the memset's 0 cannot stand for "none".
    summary->lastOtherSizePeriod = -1;
    for (int i = 0; i < results.periodCount; ++i) {
        const PeriodResult& period = results.periods[i];
        // The drawn size is that of the period's last frame, so a period resized and then set back
        // is caught by resizedDuring alone.
        if (period.resizedDuring || period.drawnWidth != results.clientWidthAtOpen ||
            period.drawnHeight != results.clientHeightAtOpen) {
            summary->periodsDrawnAtAnotherSize += 1;
            summary->lastOtherSizePeriod = i;
        }
        // A period of 0 seconds gives a rate that is not finite; the isfinite test below keeps it
        // out of the spread, where it would spoil the mean.
        const double rate = (double)period.frames / period.seconds;
        // One warm-up frame is enough to keep a period out. This is tested first, so a warm-up
        // period with an infinite rate counts as warm-up only.
        if (period.warmupFrames > 0) {
            summary->warmupPeriods += 1;
        } else if (!isfinite(rate)) {
            summary->infinitePeriods += 1;
        } else {
            spreadRates[count++] = rate;
            lastCounted = i;
        }
    }
    // The last period, cut short by the frame limit or the duration, covers
    // less time than the others and would widen their spread by its own
    // noise; it counts only when it is the one period there is.
    if (count > 1 && lastCounted == results.periodCount - 1 &&
        !(results.periods[lastCounted].seconds > RunSettings.reportInterval)) {
        // Rates are stored in period order, so a shorter count drops exactly the last one. With a
        // report interval of 5 s, rates 60, 61 and 48 and a last period of 2.1 s, count goes from
        // 3 to 2 and 48 is not used. A period of exactly 5 s is dropped too, as the test asks for
        // more than the interval.
        count -= 1;
        summary->shortLastPeriodLeftOut = 1;
    }
    computePeriodSpread(spreadRates, count, spreadScratch, &summary->spread);
    // Frames timed since the last recordReport, which resets both values; they are in the run's
    // totals but in no period.
    summary->unreportedFrames = results.unreportedFrames;
    summary->unreportedSeconds = results.unreportedSeconds;
    computeBreakdownSummary(summary);
}

void writeRunSummary(FILE* stream, const RunSummary* summary) {
    const RunResultsRecord& results = RunResults;
    fprintf(stream, "Run summary: %llu timed frames in %f s; ended by %s, exit status %d\n",
            (unsigned long long)summary->timedFrames, summary->timedSeconds,
            endDescription(results.end), results.exitStatus);
    if (summary->warmupFrames > 0) {
        fprintf(stream, "  warm-up left out: %llu frames in %f s\n",
                (unsigned long long)summary->warmupFrames, summary->warmupSeconds);
    }
    const FrameTimeFigures& measured = summary->measured;
    // Without measured frames the rates and percentiles mean nothing, so one line replaces them
    // all.
    if (measured.frames == 0) {
        fprintf(stream, "  measured: no frames\n");
    } else {
        fprintf(stream, "  measured: %llu frames in %f s: %f frames/sec, %f Mpixels/sec\n",
                (unsigned long long)measured.frames, measured.seconds, summary->framesPerSecond,
                summary->megapixelsPerSecond);
        // The figures are kept in seconds: 0.0125 prints as 12.5000.
        fprintf(stream,
                "  frame time (ms): min %.4f  p50 %.4f  p90 %.4f  p99 %.4f  p99.9 %.4f  max %.4f\n",
                milliseconds(measured.minimum), milliseconds(measured.p50),
                milliseconds(measured.p90), milliseconds(measured.p99), milliseconds(measured.p999),
                milliseconds(measured.maximum));
        fprintf(stream,
                "  1 %% low: %f frames/sec (99th percentile frame time), %f frames/sec (slowest "
                "1 %% of frames)\n",
                measured.onePercentLowFromPercentile, measured.onePercentLowSlowestMean);
        fprintf(stream,
                "  0.1 %% low: %f frames/sec (99.9th percentile frame time), %f frames/sec "
                "(slowest 0.1 %% of frames)\n",
                measured.pointOnePercentLowFromPercentile, measured.pointOnePercentLowSlowestMean);
    }
    const PeriodSpread& spread = summary->spread;
    // A single period has no spread to show, so only its rate is printed. With no period at all,
    // nothing is.
    if (spread.periods == 1) {
        fprintf(stream, "  per-period frames/sec over 1 period: %f", spread.mean);
    } else if (spread.periods > 1) {
        fprintf(stream,
                "  per-period frames/sec over %d periods: median %f, mean %f, 95 %% CI %f .. %f, "
                "CV %.2f %%",
                spread.periods, spread.median, spread.mean, spread.confidenceLow,
                spread.confidenceHigh, spread.coefficientOfVariation * 100.0);
    }
    // Ends the line that either branch above left open. The note can also follow a single period,
    // when two counted and the short one was dropped.
    if (spread.periods > 0) {
        fprintf(stream, "%s\n",
                summary->shortLastPeriodLeftOut ? " (the short last period left out)" : "");
    }
    if (summary->periodsDrawnAtAnotherSize > 0) {
        // Safe to index: a count above 0 means that lastOtherSizePeriod was set and is no longer
        // -1.
        const PeriodResult& last = results.periods[summary->lastOtherSizePeriod];
        // Periods are numbered from 1 for the reader, so index 0 prints as period 1. The size
        // shown is that of the period's last frame, hence "at its end" for a resized one.
        fprintf(stream,
                "  drawn at another size than the %d x %d client area asked for: %d of %d "
                "periods (period %d: %d x %d%s)\n",
                results.clientWidthAtOpen, results.clientHeightAtOpen,
                summary->periodsDrawnAtAnotherSize, results.periodCount,
                summary->lastOtherSizePeriod + 1, last.drawnWidth, last.drawnHeight,
                last.resizedDuring ? " at its end, resized during it" : "");
    }
    // These periods found the array full; their frames after the warm-up are still in the measured
    // figures above.
    if (results.periodsNotKept > 0) {
        fprintf(stream, "  periods after the first %d not counted across periods: %llu\n",
                kPeriodCapacity, (unsigned long long)results.periodsNotKept);
    }
    if (summary->unreportedFrames > 0) {
        fprintf(stream, "  timed after the last report: %u frames in %f s\n",
                summary->unreportedFrames, summary->unreportedSeconds);
    }
    writeBreakdownSummary(stream, summary);
    writePresentationSummary(stream);
}
