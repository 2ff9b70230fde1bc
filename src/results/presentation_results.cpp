/*
 * Matches the window system's answers with the swap ends noted for their frames and adds them to
 * two accumulators, one for the current period and one for the run. Each recorded frame stores its
 * swap end in a ring and then drains the waiting answers, which fold puts into both accumulators
 * and into the frame's log entry if it is still buffered. A report freezes the period's figures
 * into kept and restarts the counts; the finish drains once more and freezes the run's.
 * startPresentation has to come first, as it sets the active flag the recording calls test.
 */
#include "results/presentation_results.h"

#include <math.h>
#include <string.h>

#include "results/run_results.h"
#include "state/long_options.h"

PresentationResultsRecord PresentationResults;

namespace {

// Swap ends of the last frames, by frame number: an answer comes a few
// refreshes after its swap.
constexpr int kSwapRing = 4096;
// Size of one batch on the stack; takeAnswers loops when more are waiting.
constexpr int kAnswersPerTake = 64;

// Intervals are kept as a count, a sum and a sum of squares, so memory does not grow with the run.
// The struct is cleared with memset and has to stay plain data.
struct Accumulator {
    uint64_t presented, discarded, vsync, hwClock, outOfOrder;
    FrameHistogram latencies;
    uint64_t intervals;
    double intervalSum, intervalSquares;
    double lastPresented;  // 0: none yet
    double refreshSeconds;
};

// The frame number is stored with the time so that a reused slot is recognised: frame 5000
// overwrites slot 904, and a late answer for frame 904 then finds 5000 there and has no known
// latency.
struct SwapEnd {
    uint64_t frame;
    double seconds;
};

SwapEnd swapEnds[kSwapRing];
Accumulator period;
Accumulator run;
PresentationFigures kept[kPeriodCapacity];

// The histogram is cleared after the memset, so that the zeros cannot overwrite the empty state it
// sets up.
void clearAccumulator(Accumulator* a) {
    memset(a, 0, sizeof *a);
    clearHistogram(&a->latencies);
}

// A discarded frame only adds to its count; it has no presentation time, so it must not touch the
// latency or the pacing.
void add(Accumulator* a, const PresentationEvent& answer, double latency, bool latencyKnown) {
    if (!answer.presented) {
        a->discarded += 1;
        return;
    }
    a->presented += 1;
    a->vsync += (answer.flags & kPresentedVsync) ? 1 : 0;
    a->hwClock += (answer.flags & kPresentedHwClock) ? 1 : 0;
    if (answer.refreshSeconds > 0.0) {
        a->refreshSeconds = answer.refreshSeconds;
    }
    if (latencyKnown) {
        // A negative latency counts as 0 in the histogram, while the frame log keeps the signed
        // value.
        addFrameTime(&a->latencies, latency > 0.0 ? latency : 0.0);
    }
    if (a->lastPresented > 0.0) {
        // lastPresented stays at the later time here. Presentations at 10.00, 10.03, 10.02 and
        // 10.05 s give intervals of 0.03 and 0.02 and one out of order.
        if (answer.seconds < a->lastPresented) {
            a->outOfOrder += 1;
            return;
        }
        const double interval = answer.seconds - a->lastPresented;
        a->intervals += 1;
        a->intervalSum += interval;
        a->intervalSquares += interval * interval;
    }
    a->lastPresented = answer.seconds;
}

void fold(const PresentationEvent& answer) {
    const SwapEnd& end = swapEnds[answer.frame % kSwapRing];
    // Cleared slots hold frame 0, so without the first test an answer for frame 0 would match an
    // empty slot.
    const bool known = answer.frame != 0 && end.frame == answer.frame;
    const double latency = known ? answer.seconds - end.seconds : 0.0;
    add(&period, answer, latency, known);
    add(&run, answer, latency, known);
    // The entry may be gone from the buffer by now; the accumulators have counted the answer
    // regardless.
    FrameLogEntry* entry = bufferedFrameLogEntry(&RunResults.frameLog, (long long)answer.frame);
    if (entry) {
        entry->presentState = answer.presented ? 1 : 2;
        if (answer.presented) {
            entry->presentedAt = answer.seconds - RunResults.timingOrigin;
            entry->presentLatency = known ? latency : NAN;
            entry->presentFlags = answer.flags;
        }
    }
}

// A full batch may mean that more are waiting, a short one ends the loop: 150 answers come as 64,
// 64 and 22.
void takeAnswers() {
    PresentationEvent answers[kAnswersPerTake];
    int count;
    while ((count = takePresentations(answers, kAnswersPerTake)) > 0) {
        for (int i = 0; i < count; ++i) {
            // The untimed first frame's answer counts in no figure.
            if (answers[i].frame != 0) {
                fold(answers[i]);
            }
        }
        if (count < kAnswersPerTake) {
            break;
        }
    }
}

// Seconds and drawn frames come from the caller, since the accumulators see only answers.
void figuresOf(const Accumulator& a, double seconds, uint64_t drawn, PresentationFigures* f) {
    memset(f, 0, sizeof *f);
    f->presented = a.presented;
    f->discarded = a.discarded;
    f->vsync = a.vsync;
    f->hwClock = a.hwClock;
    f->outOfOrder = a.outOfOrder;
    f->refreshSeconds = a.refreshSeconds;
    f->seconds = seconds;
    f->drawn = drawn;
    f->latencies = a.latencies.frames;
    if (a.latencies.frames > 0) {
        // Percentiles are asked for in thousandths, so 500 is the median and 990 the 99th.
        f->latencyP50 = frameTimePercentile(&a.latencies, 500);
        f->latencyP90 = frameTimePercentile(&a.latencies, 900);
        f->latencyP99 = frameTimePercentile(&a.latencies, 990);
        f->latencyMax = a.latencies.maximum;
    }
    f->intervals = a.intervals;
    if (a.intervals > 0) {
        f->intervalMean = a.intervalSum / (double)a.intervals;
        // Mean of the squares less the square of the mean, divided by n and not n - 1. Intervals
        // of 0.01 and 0.03 s give 0.0005 - 0.0004 = 0.0001, a deviation of 0.01 s.
        const double variance =
            a.intervalSquares / (double)a.intervals - f->intervalMean * f->intervalMean;
        // Rounding can push the variance of nearly equal intervals just below zero, where sqrt
        // would give NaN.
        f->intervalDeviation = variance > 0.0 ? sqrt(variance) : 0.0;
    }
}

}  // namespace

void startPresentation() {
    PresentationResultsRecord& results = PresentationResults;
    results.active = LongOptions.presentation;
    if (!results.active) {
        return;
    }
    results.support = presentationSupport(results.reason, sizeof results.reason);
    presentationClock(results.clock, sizeof results.clock, &results.clockOffset);
    clearAccumulator(&period);
    clearAccumulator(&run);
}

void recordPresentationFrame(uint64_t frame, double swapEnd) {
    if (!PresentationResults.active) {
        return;
    }
    // Stored before the answers are drained, so that an answer for this very frame finds its swap
    // end.
    swapEnds[frame % kSwapRing] = {frame, swapEnd};
    PresentationResults.asked += 1;
    PresentationResults.lastAsked = frame;
    takeAnswers();
}

// Answers count in the period in which they arrive, not the one that drew the frame, so presented
// and discarded need not add up to drawn. With index -1 the figures are not kept, but the period's
// counts still restart.
void notePresentationReport(int index, double seconds, uint32_t frames) {
    if (!PresentationResults.active) {
        return;
    }
    if (index >= 0 && index < kPeriodCapacity) {
        figuresOf(period, seconds, frames, &kept[index]);
        PresentationResults.periods = index + 1;
    }
    const double drift = fabs(presentationClockDrift());
    if (drift > PresentationResults.largestClockDrift) {
        PresentationResults.largestClockDrift = drift;
    }
    // The pacing runs on across periods; the counts start again.
    const double lastPresented = period.lastPresented;
    clearAccumulator(&period);
    period.lastPresented = lastPresented;
}

// Takes the last answers before freezing the run's figures. The period accumulator is not frozen
// here, so answers after the last report count only in the run.
void finishPresentation(double seconds, uint64_t frames) {
    if (!PresentationResults.active) {
        return;
    }
    takeAnswers();
    figuresOf(run, seconds, frames, &PresentationResults.run);
}

const PresentationFigures* presentationPeriod(int index) {
    return index >= 0 && index < PresentationResults.periods ? &kept[index] : nullptr;
}

const char* presentationSupportName(PresentationSupport support) {
    switch (support) {
        case PresentationSupport::available:
            return "available";
        case PresentationSupport::notAvailable:
            return "not-available";
        case PresentationSupport::notApplicable:
            return "not-applicable";
    }
    return "";
}

// The kept figures are not wiped; with periods back at 0, presentationPeriod no longer hands them
// out.
void restorePresentationDefaults() {
    PresentationResults = PresentationResultsRecord();
    memset(swapEnds, 0, sizeof swapEnds);
    clearAccumulator(&period);
    clearAccumulator(&run);
}
