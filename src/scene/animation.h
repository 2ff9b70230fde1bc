// The animation's step: the centre sphere's depth, the rings' angles and
// the hue phase, one frame on.
#pragma once

// Steps AnimationState by one frame.
void advanceAnimation();
