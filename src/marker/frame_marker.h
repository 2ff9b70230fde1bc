// --frame-marker: each frame's number drawn as a black-and-white grid in
// the top-left corner, after the scene and before the status text, so that
// a viewer at the other end of a remote display can tell which frames it
// received (orbitarium-observe).
#pragma once

#include <stdint.h>

struct FrameMarkerRecord {
    // The number the next frame carries: frames drawn since the start, so
    // the first frame (the untimed one) carries 0. Wraps after 2^32 - 1.
    uint32_t nextFrameNumber;
};

extern FrameMarkerRecord FrameMarker;

// Draws the next frame's marker into GL_BACK (both eyes in stereo) of a
// client area of that size when --frame-marker is on, and counts the frame;
// nothing otherwise. Every GL state it changes is restored.
void drawFrameMarker(int clientWidth, int clientHeight);

// Draws the marker of one number, whatever the option says.
void drawFrameMarkerNumber(uint32_t number, int clientWidth, int clientHeight);
