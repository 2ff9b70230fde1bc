// The seam from the frame cycle to the results: the benchmark makes these
// calls, and nothing else of results/, while frames run. A frame was timed;
// a period was reported, with its totals; the run stops, and why. Each is
// made between two clock readings, so none counts in a frame, and per frame
// only fixed memory is written.
#pragma once

#include <stdint.h>

#include "state/run_end.h"

// Queries in the frame cycle's ring (--breakdown): a frame's GPU time
// comes at most this many frames after it.
constexpr int kGpuTimerSlots = 8;

// What the frame cycle's ring of queries did in a run. A result is read
// only once the driver says it is there (GL_QUERY_RESULT_AVAILABLE), so no
// frame ever waits for one.
struct GpuTimingCountsRecord {
    uint64_t timed;         // frames whose drawing was put in a query
    uint64_t read;          // results read
    uint64_t notReady;      // polls that found a result not there yet and moved on
    uint64_t ringFull;      // frames left untimed: every query still awaited its result
    uint64_t givenUp;       // results that had not come after the give-up frames
    uint64_t firstDropped;  // the context's first result, dropped
    uint64_t implausible;   // results longer than their frame's interval, dropped
    uint64_t pendingAtEnd;  // results still awaited when the run ended
    double callSeconds;     // inside the timed frames' intervals, in the query calls
    // Intervals of the frames with a query and of those without: where not
    // every frame is timed, what a query costs its frame.
    uint64_t queriedFrames;
    double queriedSeconds;
    uint64_t unqueriedFrames;
    double unqueriedSeconds;
};

// One reported period as the benchmark added it up: the figures of its
// report line.
struct PeriodTotals {
    double seconds;
    double megapixels;
    uint32_t frames;
};

// A timed frame that started at the clock reading start, lasted interval
// seconds (the interval the benchmark adds up) and drew megapixels on a
// client area of clientWidth by clientHeight. 1 once the run's timed
// seconds reach --duration: the benchmark then reports and stops.
int recordTimedFrame(double start, double interval, double megapixels, int clientWidth,
                     int clientHeight);
// --breakdown: the parts of the frame just recorded by recordTimedFrame, in
// seconds of the benchmark clock; they add up to its interval.
void recordFrameParts(double cpuBusy, double swap, double frameEnd);
// A GPU time read for timed frame `frame` (numbered from 1), some frames
// after it was drawn: its GPU busy seconds and its latency (NaN when not
// known).
void recordGpuTime(uint64_t frame, double busy, double latency);
// --breakdown, once the ring has counted what is still awaited: its counts.
void recordGpuTimingCounts(const GpuTimingCountsRecord& counts);
// A period was reported with these totals.
void recordReport(const PeriodTotals& period);
// Where the run stops and why, said by the part that stops it (frame limit
// or duration reached, scene set-up failed, OpenGL out of memory). The
// first one noted stands; a run that none stops ends by a quit or a
// failure of the message loop.
void noteRunEnd(RunEnd end);
