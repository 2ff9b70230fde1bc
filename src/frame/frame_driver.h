#pragma once

#include "platform/platform.h"

// Where a frame is drawn: the window's device context and its client area,
// as the window has them when it asks for the frame.
struct FrameTarget {
    HDC deviceContext;
    int clientWidth;  // never below 1
    int clientHeight;
};

// One frame: set-up on the first call, animation step when advance is
// non-zero, the eye views, the overlay, the swap and the accounting.
// 0 to go on, -1 to stop.
int drawFrame(int advance, const FrameTarget& target);
