#pragma once

// Seconds from the performance counter, or the tick count without one.
double readClock();
// Times the frame just swapped and reports each period: 0 to go on, -1 to stop.
int accountFrame();
// --breakdown: clock readings right before and right after SwapBuffers,
// which split the frame's interval into CPU busy, swap and frame end.
void markSwapStart();
void markSwapEnd();
