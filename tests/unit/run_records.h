// The run's records (the settings, the scene's, the frame cycle's and the
// window's) back to their start values, owner by owner, so that a test
// starts as the program does. The long options, the timer queries and the
// results have resets of their own.
#pragma once

#include "frame/gpu_timer.h"
#include "scene/scene_state.h"
#include "state/program_state.h"
#include "window/window.h"

inline void restoreRunRecords() {
    restoreProgramDefaults();
    restoreSceneDefaults();
    restoreFrameDefaults();
    restoreWindowDefaults();
}
