// The baseline of the overhead benchmark: the same frames as orbitarium,
// drawn through the same scene code in the same window and context, but
// without the message loop and without the benchmark's own accounting.
//
//   bare_loop [orbitarium options]   (-f N is required: N + 1 frames are timed)
//
// Like orbitarium with -f N and a long -bt, it draws one untimed set-up frame
// and then times N + 1 frames, from the end of the first swap to the end of
// the last, and prints "bare loop: <frames/sec> frames/sec over <n> frames".
#include <stdio.h>
#include <time.h>

#include "app/command_line.h"
#include "app/usage.h"
#include "platform/platform.h"
#include "scene/animation.h"
#include "scene/eye_view.h"
#include "scene/scene_setup.h"
#include "scene/scene_state.h"
#include "scene/status_overlay.h"
#include "state/program_state.h"
#include "window/window.h"

namespace {

double seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void drawOne() {
    if (RunSettings.stereoMode) {
        drawEyeView(GL_BACK_LEFT, ClientSize.clientWidth, ClientSize.clientHeight);
        drawEyeView(GL_BACK_RIGHT, ClientSize.clientWidth, ClientSize.clientHeight);
    } else {
        drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
    }
    drawStatusOverlay(ClientSize.clientWidth, ClientSize.clientHeight);
    SwapBuffers(WindowHandles.deviceContext);
}

}  // namespace

int main(int argc, char** argv) {
    setDefaultWindowRequest();
    if (scanOptions(argc, argv)) {
        printUsage(argv);
    }
    if (RunSettings.maxFrames <= 0) {
        fprintf(stderr, "bare_loop: give a frame limit with -f N\n");
        return 2;
    }
    if (!openWindow()) {
        tearDown();
        return 1;
    }
    if (setupScene(WindowHandles.deviceContext) != 0) {
        tearDown();
        return 1;
    }
    // The set-up frame, as the program's first (untimed) frame.
    advanceAnimation();
    drawOne();
    const int timedFrames = RunSettings.maxFrames + 1;
    double start = seconds();
    for (int frame = 0; frame < timedFrames; ++frame) {
        advanceAnimation();
        drawOne();
    }
    double elapsed = seconds() - start;
    printf("bare loop: %f frames/sec over %d frames\n", timedFrames / elapsed, timedFrames);
    gluDeleteQuadric(SceneResources.sphereQuadric);
    SceneResources.sphereQuadric = nullptr;
    tearDown();
    return 0;
}
