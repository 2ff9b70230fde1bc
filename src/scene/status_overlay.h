// The status text, drawn over the eye views in the lower-left corner.
#pragma once

// Draws StatusText with the font lists into the back buffer (both eyes in
// stereo) of a client area of that size, on the near plane of the frustum
// the last eye view left.
void drawStatusOverlay(int clientWidth, int clientHeight);
