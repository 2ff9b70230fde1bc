// What bounds a run, and whether its result can be trusted, from its own
// figures. docs/results.md gives the rule and its thresholds.
#pragma once

// The thresholds of the rule.
constexpr double kUnreliableSpread = 0.05;     // period CV above 5 %
constexpr double kUnreliableSteal = 0.05;      // steal above 5 % of the cores' time
constexpr double kUnreliableOtherLoad = 0.25;  // others busy above 25 % of the allowed cores
constexpr double kGpuBoundShare = 0.75;        // GPU busy over the frame interval
constexpr double kDominantShare = 0.5;         // CPU busy or swap + frame end

struct VerdictInputs {
    double interval;  // mean interval of the measured frames, seconds
    double cpuBusy;   // the means of the parts, seconds
    double swap;
    double frameEnd;
    int gpuMeasured;
    double gpuBusy;
    int softwareRenderer;
    int periods;  // periods counted across the run
    double periodCv;
    int machineKnown;
    double stealShare;
    double otherProcessesCores;
    int coresCounted;
};

enum class Verdict {
    notKnown,  // no measured frames
    machineBusy,
    gpuBound,
    rasteriserBound,
    swapBound,
    cpuBound,
    mixed
};

// "not known", "machine busy", "GPU-bound", "rasteriser-bound", "swap-bound",
// "CPU-bound", "mixed"
const char* verdictName(Verdict verdict);

// Reasons the result may be unreliable, as bits.
enum : int { kSpreadTooWide = 1, kStealTooHigh = 2, kOtherLoadTooHigh = 4 };
int unreliableReasons(const VerdictInputs& inputs);

Verdict decideVerdict(const VerdictInputs& inputs);
