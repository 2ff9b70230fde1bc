#pragma once

// One frame: set-up on the first call, animation step when advance is
// non-zero, the eye views, the overlay, the swap and the accounting.
// 0 to go on, -1 to stop.
int drawFrame(int advance);
