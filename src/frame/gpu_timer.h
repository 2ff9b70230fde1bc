// GPU busy and GPU latency per frame (--breakdown): each frame's drawing
// goes into a query of a fixed ring (GL_TIME_ELAPSED, with a GL_TIMESTAMP
// counter at its first draw where the context has one), and each result is
// read some frames later, only once the driver says it is there: a result
// not there yet is asked for again next frame, and a frame that finds every
// query still waiting is left untimed. Nothing here ever waits for the GPU.
#pragma once

#include <stdint.h>

#include "results/frame_results.h"

// How many frames a result may take to come before its query is given up
// and used again.
constexpr int kGpuResultGiveUpFrames = 120;

// What the ring did in this run.
extern GpuTimingCountsRecord GpuTimingCounts;

// With the rendering context current, once: finds the timer queries, makes
// the ring's query objects and relates the GL clock to the benchmark's.
// Does nothing without --breakdown, nor where the queries time nothing.
void startGpuTimer();
// Around the frame's drawing: before the first eye view, after the overlay.
void beginGpuFrame();
void endGpuFrame();
// In the accounting, between its two clock readings (now: the first):
// names the frame just drawn (timed frame number, 0 for the untimed first
// one) with its interval, and reads every result that is there.
void collectGpuTimes(uint64_t frame, double interval, double now);
// At a report: relates the GL clock to the benchmark's again.
void relateGpuClock();
// At the end: what is still awaited is counted, not waited for, and the
// counts go to the results.
void finishGpuTimer();

// The frame cycle's records (the ring, its counts, the benchmark's
// counters) back to their start values. Only tests call this.
void restoreFrameDefaults();
