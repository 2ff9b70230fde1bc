// The run's figures at its end, and the block that --summary writes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "results/frame_breakdown.h"
#include "results/frame_histogram.h"
#include "results/period_spread.h"
#include "results/run_results.h"
#include "results/verdict.h"

struct RunSummary {
    uint64_t timedFrames;  // the whole run, warm-up included
    double timedSeconds;
    uint64_t warmupFrames;
    double warmupSeconds;
    FrameTimeFigures measured;  // the frames after the warm-up
    double framesPerSecond;     // measured frames over their seconds
    double megapixelsPerSecond;
    // Across the kept periods without warm-up frames and with a finite rate,
    // but for a short last period when there are others.
    PeriodSpread spread;
    int warmupPeriods;           // kept periods with warm-up frames, left out of the spread
    int infinitePeriods;         // kept periods of 0 seconds, left out of the spread
    int shortLastPeriodLeftOut;  // the last period, cut short, left out of the spread
    // Kept periods that drew another client area than the one asked for
    // (the window's when it opened), or more than one.
    int periodsDrawnAtAnotherSize;
    int lastOtherSizePeriod;     // the last of them (index from 0); -1: none
    uint32_t unreportedFrames;   // timed after the last report
    double unreportedSeconds;
    // --breakdown: the parts of the measured frames.
    BreakdownFigures parts;
    // What bounds the run (with --breakdown) and whether it can be trusted.
    VerdictInputs verdictInputs;
    Verdict verdict;
    int unreliable;  // unreliableReasons' bits
};

void computeRunSummary(RunSummary* summary);
void writeRunSummary(FILE* stream, const RunSummary* summary);

// "frame-limit", "duration", "quit", "message-loop-failure", "scene-setup-failure",
// "out-of-memory"
const char* runEndName(RunEnd end);
