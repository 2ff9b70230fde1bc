// What bounds a run, and whether its result can be trusted, from its own
// figures. docs/results.md gives the rule, its thresholds and the
// experiments that check it.
#pragma once

// The thresholds of the rule.
constexpr double kUnreliableSpread = 0.05;     // period CV above 5 %
constexpr double kUnreliableSteal = 0.05;      // steal above 5 % of the cores' time
constexpr double kUnreliableOtherLoad = 0.25;  // others busy above 25 % of the allowed cores
// Others above their share, and the allowed cores this full (ours and
// theirs): the run waited for them.
constexpr double kCoresTaken = 0.9;
constexpr double kGpuBoundShare = 0.75;  // GPU busy over the frame interval
constexpr double kGpuBusyShare = 0.5;    // GPU busy enough to be what the swap waits for
// A part dominates at 60 % of the frame or more; below that on both sides
// of the swap, the run is mixed.
constexpr double kDominantShare = 0.6;
// Work beside the swap (CPU use beyond the program thread's CPU busy) of
// at least half the cores the swap's share would keep busy: the swap waits
// for a rasteriser, not for a display.
constexpr double kWorkDuringSwap = 0.5;

// A mean interval within 2 % of one to four periods of a common display
// refresh rate (24 to 240 Hz) is one a display may pace.
constexpr double kRefreshTolerance = 0.02;
bool isRefreshInterval(double seconds);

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
    int cpuKnown;  // the run's CPU use below
    double processCores;
    int swapMayWait;  // the swap may wait for vertical blank or a compositor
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

// Cores busy beside the program thread's CPU busy: the rasteriser threads,
// or the program thread itself inside the swap. Negative when not known.
double workBesideCpuBusy(const VerdictInputs& inputs);

Verdict decideVerdict(const VerdictInputs& inputs);
