#include "scene/animation.h"

#include "scene/scene_state.h"

void advanceAnimation() {
    // Each value is stepped and stored, then tested strictly. The depth
    // steps in double (exact: multiples of 0.5); the angles and the phase
    // add float constants, so their rounding accumulates from frame to
    // frame; the wrap corrections are made in double.
    AnimationState.centerDepth = (float)((double)AnimationState.centerDepth - 0.5);
    if (AnimationState.centerDepth < -29.0) {
        AnimationState.centerDepth = -3.5f;
    }
    AnimationState.ringAngle1 += 0.1f;
    if (AnimationState.ringAngle1 > 360.0) {
        AnimationState.ringAngle1 = (float)((double)AnimationState.ringAngle1 - 360.0);
    }
    AnimationState.ringAngle2 += -0.37f;
    if (AnimationState.ringAngle2 < -360.0) {
        AnimationState.ringAngle2 = (float)((double)AnimationState.ringAngle2 + 360.0);
    }
    AnimationState.ringAngle3 += 0.63f;
    if (AnimationState.ringAngle3 > 360.0) {
        AnimationState.ringAngle3 = (float)((double)AnimationState.ringAngle3 - 360.0);
    }
    AnimationState.huePhase += 0.005f;
    if (AnimationState.huePhase > 1.0) {
        AnimationState.huePhase = (float)((double)AnimationState.huePhase - 1.0);
    }
}
