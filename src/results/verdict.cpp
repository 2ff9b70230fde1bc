#include "results/verdict.h"

#include <math.h>

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::notKnown:
            return "not known";
        case Verdict::machineBusy:
            return "machine busy";
        case Verdict::gpuBound:
            return "GPU-bound";
        case Verdict::rasteriserBound:
            return "rasteriser-bound";
        case Verdict::swapBound:
            return "swap-bound";
        case Verdict::cpuBound:
            return "CPU-bound";
        case Verdict::mixed:
            return "mixed";
    }
    return "";
}

int unreliableReasons(const VerdictInputs& inputs) {
    int reasons = 0;
    if (inputs.periods >= 2 && inputs.periodCv > kUnreliableSpread) {
        reasons |= kSpreadTooWide;
    }
    if (inputs.machineKnown) {
        if (inputs.stealShare > kUnreliableSteal) {
            reasons |= kStealTooHigh;
        }
        if (inputs.coresCounted > 0 &&
            inputs.otherProcessesCores > kUnreliableOtherLoad * inputs.coresCounted) {
            reasons |= kOtherLoadTooHigh;
        }
    }
    return reasons;
}

bool isRefreshInterval(double interval) {
    static const double kRefreshRates[] = {24, 30, 48, 50, 60, 72, 75, 90, 100, 120, 144, 165, 240};
    for (double rate : kRefreshRates) {
        for (int blanks = 1; blanks <= 4; ++blanks) {
            const double paced = blanks / rate;
            if (fabs(interval - paced) <= kRefreshTolerance * paced) {
                return true;
            }
        }
    }
    return false;
}

double workBesideCpuBusy(const VerdictInputs& inputs) {
    if (!inputs.cpuKnown || !(inputs.interval > 0.0)) {
        return -1.0;
    }
    const double work = inputs.processCores - inputs.cpuBusy / inputs.interval;
    return work > 0.0 ? work : 0.0;
}

Verdict decideVerdict(const VerdictInputs& inputs) {
    if (!(inputs.interval > 0.0)) {
        return Verdict::notKnown;
    }
    // Others' load comes first, steady or not: the parts of such a run say
    // more about the others than about the benchmark.
    const int reasons = unreliableReasons(inputs);
    const bool coresTaken =
        (reasons & kOtherLoadTooHigh) && inputs.cpuKnown &&
        inputs.otherProcessesCores + inputs.processCores >= kCoresTaken * inputs.coresCounted;
    if ((reasons & kStealTooHigh) || coresTaken ||
        ((reasons & kSpreadTooWide) && (reasons & kOtherLoadTooHigh))) {
        return Verdict::machineBusy;
    }
    const double interval = inputs.interval;
    const double gpu = inputs.gpuMeasured ? inputs.gpuBusy / interval : 0.0;
    const double presenting = (inputs.swap + inputs.frameEnd) / interval;
    const double cpu = inputs.cpuBusy / interval;
    // Where queries time the drawing of a software renderer (softpipe),
    // that drawing is the rasteriser's work.
    if (inputs.softwareRenderer && gpu >= kGpuBusyShare) {
        return Verdict::rasteriserBound;
    }
    if (gpu >= kGpuBoundShare) {
        return Verdict::gpuBound;
    }
    // A swap that takes most of the frame waits for the GPU when the GPU is
    // busy enough, unless it may wait for a display and the rate is one a
    // display paces.
    if (gpu >= kGpuBusyShare && presenting >= kGpuBusyShare &&
        !(inputs.swapMayWait && isRefreshInterval(interval))) {
        return Verdict::gpuBound;
    }
    if (presenting >= kDominantShare) {
        const double work = workBesideCpuBusy(inputs);
        const bool rasteriserBusy = work < 0.0 || work >= kWorkDuringSwap * presenting;
        if (inputs.softwareRenderer && rasteriserBusy) {
            return Verdict::rasteriserBound;
        }
        return Verdict::swapBound;
    }
    if (cpu >= kDominantShare && gpu < kGpuBusyShare) {
        return Verdict::cpuBound;
    }
    return Verdict::mixed;
}
