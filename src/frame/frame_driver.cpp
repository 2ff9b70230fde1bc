/*
 * Runs one frame as a fixed order of calls into the scene, the GPU timer and the benchmark. The
 * GPU query is open from before the first eye view until after the overlay, the swap lies between
 * two clock readings, and the accounting comes last because it works from those readings.
 */
#include "frame/frame_driver.h"

#include "frame/benchmark.h"
#include "frame/frame_end.h"
#include "frame/gpu_timer.h"
#include "frame/picture_check.h"
#include "frame/pixel_count.h"
#include "marker/frame_marker.h"
#include "platform/platform.h"
#include "platform/platform_info.h"
#include "results/frame_results.h"
#include "scene/animation.h"
#include "scene/eye_view.h"
#include "scene/scene_setup.h"
#include "scene/scene_state.h"
#include "scene/status_overlay.h"
#include "state/long_options.h"
#include "state/program_state.h"

namespace {

// The one way out for stopping: releases the quadric if there is one.
int stopPath() {
    releaseSceneQuadric();
    return -1;
}

}  // namespace

int drawFrame(int advance, const FrameTarget& target) {
    const int width = target.clientWidth;
    const int height = target.clientHeight;
    // Taken before the set-up, so the choice holds for the whole frame whatever the set-up does to
    // needsSetup.
    const bool countPixels = SceneResources.needsSetup && LongOptions.countPixels;
    if (SceneResources.needsSetup) {
        if (setupScene(target.deviceContext) != 0) {
            noteRunEnd(RunEnd::sceneSetupFailure);
            return stopPath();
        }
        // Before the first frame, which is never timed, draws over it.
        if (LongOptions.validate) {
            validatePicture(width, height);
        }
        // After the validation picture, so that none of its drawing falls into a timer query.
        startGpuTimer();
    }
    if (advance) {
        advanceAnimation();
    }
    beginGpuFrame();
    if (countPixels) {
        beginPixelCount();
    }
    if (RunSettings.stereoMode) {
        drawEyeView(GL_BACK_LEFT, width, height);
        drawEyeView(GL_BACK_RIGHT, width, height);
    } else {
        drawEyeView(GL_BACK, width, height);
    }
    // Closed before the marker and the overlay, whose pixels therefore stay out of the count; in
    // stereo both eyes add to the same count.
    if (countPixels) {
        endPixelCount();
    }
    drawFrameMarker(width, height);
    drawStatusOverlay(width, height);
    endGpuFrame();
    markSwapStart();
    if (LongOptions.presentation) {
        // The frame about to be timed; 0 for the untimed first one.
        askPresentation(BenchmarkCounters.lastFrameTime > 0.0
                            ? (unsigned long long)BenchmarkCounters.totalFrames + 1
                            : 0);
    }
    SwapBuffers(target.deviceContext);
    markSwapEnd();
    // Follows the second swap reading, so a wait in here counts as frame end and not as swap.
    endFrame();
    if (accountFrame(width, height) != 0) {
        return stopPath();
    }
    return 0;
}
