#pragma once

#include <stdint.h>

// The benchmark's running figures: the period being timed and the run.
struct BenchmarkCountersRecord {
    double lastFrameTime;  // 0: timing has not started
    double periodSeconds;
    double periodMegapixels;
    uint32_t periodFrames;
    int32_t totalFrames;
};

extern BenchmarkCountersRecord BenchmarkCounters;

// Seconds from the performance counter, or the tick count without one.
double readClock();
// Times the frame just swapped on a client area of that size and reports
// each period: 0 to go on, -1 to stop.
int accountFrame(int clientWidth, int clientHeight);
// --breakdown: clock readings right before and right after SwapBuffers,
// which split the frame's interval into CPU busy, swap and frame end.
void markSwapStart();
void markSwapEnd();
