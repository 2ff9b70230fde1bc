#include "results/verdict.h"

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

Verdict decideVerdict(const VerdictInputs& inputs) {
    if (!(inputs.interval > 0.0)) {
        return Verdict::notKnown;
    }
    // A spread that the machine's own load explains comes first: the parts
    // of such a run say more about the others than about the benchmark.
    const int reasons = unreliableReasons(inputs);
    if ((reasons & kSpreadTooWide) && (reasons & (kStealTooHigh | kOtherLoadTooHigh))) {
        return Verdict::machineBusy;
    }
    const double interval = inputs.interval;
    if (inputs.gpuMeasured && inputs.gpuBusy >= kGpuBoundShare * interval) {
        return Verdict::gpuBound;
    }
    // A software rasteriser does its drawing where the program waits for
    // it, in the swap (or the frame end). Its threads may also draw during
    // CPU busy, when a scene fills its bins, but then the program's thread,
    // not they, sets the pace.
    const double presenting = inputs.swap + inputs.frameEnd;
    if (presenting >= kDominantShare * interval) {
        return inputs.softwareRenderer ? Verdict::rasteriserBound : Verdict::swapBound;
    }
    if (inputs.cpuBusy >= kDominantShare * interval &&
        !(inputs.gpuMeasured && inputs.gpuBusy >= kDominantShare * interval)) {
        return Verdict::cpuBound;
    }
    return Verdict::mixed;
}
