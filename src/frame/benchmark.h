#pragma once

// Seconds from the performance counter, or the tick count without one.
double readClock();
// Times the frame just swapped and reports each period: 0 to go on, -1 to stop.
int accountFrame();
