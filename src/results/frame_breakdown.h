// Where each frame's time goes (--breakdown): the parts of the frames' intervals
// and their GPU times in fixed-memory histograms, the process's CPU use and
// its split by thread, and the machine beside them. Figures are taken at
// reports and at the end.
#pragma once

#include <stdint.h>

#include "platform/cpu_times.h"
#include "results/frame_histogram.h"

// CPU busy, swap and frame end add up to the interval; GPU busy and GPU
// latency come from timer queries, some frames later.
enum FramePart { kCpuBusy, kSwap, kFrameEnd, kGpuBusy, kGpuLatency, kFramePartCount };

// "cpuBusy", "swap", "frameEnd", "gpuBusy", "gpuLatency"
extern const char* const kFramePartNames[kFramePartCount];

struct BreakdownHistograms {
    FrameHistogram parts[kFramePartCount];
};

struct PartFigures {
    uint64_t frames;  // frames with this part (GPU parts: results read)
    double mean;      // seconds
    double p50;
    double p90;
    double p99;
    double maximum;
};

struct BreakdownFigures {
    PartFigures parts[kFramePartCount];
};

void clearBreakdown(BreakdownHistograms* histograms);
void computeBreakdownFigures(const BreakdownHistograms* histograms, BreakdownFigures* figures);

constexpr int kThreadCapacity = 64;

struct ThreadSet {
    int count;
    ThreadCpuTime threads[kThreadCapacity];
};

// CPU use in cores (CPU seconds over wall seconds) between two samples.
struct CpuUse {
    int known;
    double wallSeconds;
    double processCores;        // all threads (getrusage, GetProcessTimes)
    double programThreadCores;  // the program's own thread
    double otherThreadsCores;   // the driver's threads (llvmpipe-N, ...)
    int otherProcessesKnown;
    double otherProcessesCores;  // the rest of the busy time of the cores counted
    int coresCounted;            // the cores those figures cover (the allowed ones)
    double stealShare;           // steal over all time of the cores counted
};

// The seconds a thread of `to` spent since `from` (all of them when it is new).
double threadSecondsSince(const ThreadSet& from, const ThreadCpuTime& thread);

void computeCpuUse(const MachineSample& from, const MachineSample& to, const ThreadSet& fromThreads,
                   const ThreadSet& toThreads, CpuUse* use);
