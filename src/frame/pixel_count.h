// --count-pixels: the samples the scene's drawing writes in one frame, by
// an occlusion query around the eye views of the first frame, which no
// figure times. The fill figures of a sweep count these, not the client area.
#pragma once

// Around the first frame's eye views. With the query not there (OpenGL
// before 1.5), nothing is counted and the results say null.
void beginPixelCount();
void endPixelCount();
