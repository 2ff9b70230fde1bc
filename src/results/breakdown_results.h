// The results' record of where the time went: the breakdown's histograms
// (--breakdown), the CPU use per period and per run, and the machine's
// state at the start and the end of the run (always, when results are
// collected). run_results.cpp calls these at its own start, reports and end.
#pragma once

#include "platform/cpu_times.h"
#include "results/frame_breakdown.h"
#include "results/run_results.h"

struct PeriodBreakdown {
    BreakdownFigures figures;  // all frames of the period; GPU parts: results read in it
    CpuUse cpu;
};

struct BreakdownResultsRecord {
    int active;  // --breakdown, with results collected
    BreakdownHistograms period;
    BreakdownHistograms run;  // the measured frames

    MachineDescription machine;
    int started;  // the first timed frame took the start sample
    int ended;    // the end sample is taken
    MachineSample start;
    MachineSample lastReport;
    MachineSample end;
    ThreadSet startThreads;
    ThreadSet lastThreads;
    ThreadSet endThreads;
    CpuUse runCpu;                    // from the first timed frame to the end
    GpuTimingCountsRecord gpuCounts;  // the frame cycle's ring, at its end
    long long peakResidentKilobytes;  // at the end sample; -1 unknown

    PeriodBreakdown periods[kPeriodCapacity];  // touched only with --breakdown
};

extern BreakdownResultsRecord BreakdownResults;

// At startResults: the machine's description; with --breakdown the fixed
// memory is touched.
void startBreakdown();
// At the first timed frame: the start sample.
void sampleBreakdownStart();
// At a report kept as period `index` (-1: not kept): the period's figures.
void noteBreakdownReport(int index);
// Once the frames are over, before the window's teardown (which would
// count in the run's wall time): the end sample.
void sampleBreakdownEnd();
// At the end: the run's CPU use (the end sample taken now if it was not).
void finishBreakdown();

void restoreBreakdownDefaults();
