// The seam from the frame cycle to the results: the benchmark makes these
// calls, and nothing else of results/, while frames run. A frame was timed;
// a period was reported, with its totals; the run stops, and why. Each is
// made between two clock readings, so none counts in a frame, and per frame
// only fixed memory is written.
#pragma once

#include <stdint.h>

#include "state/run_end.h"

// One reported period as the benchmark added it up: the figures of its
// report line.
struct PeriodTotals {
    double seconds;
    double megapixels;
    uint32_t frames;
};

// A timed frame that started at the clock reading start, lasted interval
// seconds (the interval the benchmark adds up) and drew megapixels. 1 once
// the run's timed seconds reach --duration: the benchmark then reports and
// stops.
int recordTimedFrame(double start, double interval, double megapixels);
// --breakdown: the parts of the frame just recorded by recordTimedFrame, in
// seconds of the benchmark clock; they add up to its interval.
void recordFrameParts(double cpuBusy, double swap, double frameEnd);
// A GPU time read for timed frame `frame` (numbered from 1), some frames
// after it was drawn: its GPU busy seconds and its latency (NaN when not
// known).
void recordGpuTime(uint64_t frame, double busy, double latency);
// A period was reported with these totals.
void recordReport(const PeriodTotals& period);
// Where the run stops and why, said by the part that stops it (frame limit
// or duration reached, scene set-up failed, OpenGL out of memory). The
// first one noted stands; a run that none stops ends by a quit or a
// failure of the message loop.
void noteRunEnd(RunEnd end);
