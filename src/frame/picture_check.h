// --validate: one picture of the scene at a fixed animation step, read back
// once before the timed frames and checked against what the scene's own
// equations say it must show.
#pragma once

// The animation step the checked picture shows, counted from the start
// values: the centre sphere then stands between the middle and the far ring.
constexpr int kValidationStep = 30;

// Draws the checked picture into the back buffer of a client area of that
// size, reads it back, compares,
// prints "Validation: passed" or "Validation: failed: ..." on standard error
// and notes the outcome for the results. The animation state is left as it
// was; the frame that follows draws over the picture.
void validatePicture(int clientWidth, int clientHeight);
