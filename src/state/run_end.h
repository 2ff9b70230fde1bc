// Why a run ended, as the summary block and the results file name it.
#pragma once

enum class RunEnd {
    frameLimit,
    duration,
    quit,
    messageLoopFailure,
    sceneSetupFailure,
    outOfMemory
};
