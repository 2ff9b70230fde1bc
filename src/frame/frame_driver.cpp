#include "frame/frame_driver.h"

#include <string.h>

#include "frame/benchmark.h"
#include "frame/frame_end.h"
#include "marker/frame_marker.h"
#include "platform/platform.h"
#include "results/frame_results.h"
#include "scene/eye_view.h"
#include "scene/scene_setup.h"
#include "state/program_state.h"

namespace {

// The one way out for stopping: releases the quadric if there is one.
int stopPath() {
    if (SceneResources.sphereQuadric != NULL) {
        gluDeleteQuadric(SceneResources.sphereQuadric);
        SceneResources.sphereQuadric = NULL;
    }
    return -1;
}

}  // namespace

int drawFrame(int advance) {
    if (SceneResources.needsSetup) {
        if (setupScene() != 0) {
            noteRunEnd(RunEnd::sceneSetupFailure);
            return stopPath();
        }
    }
    if (advance) {
        advanceAnimation();
    }
    if (RunSettings.stereoMode) {
        drawEyeView(GL_BACK_LEFT);
        drawEyeView(GL_BACK_RIGHT);
    } else {
        drawEyeView(GL_BACK);
    }
    drawFrameMarker();
    drawStatusOverlay();
    SwapBuffers(WindowHandles.deviceContext);
    endFrame();
    if (accountFrame() != 0) {
        return stopPath();
    }
    return 0;
}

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

void drawStatusOverlay() {
    // In stereo GL_BACK is both back buffers: the text lands in both eyes.
    glDrawBuffer(GL_BACK);
    glPushAttrib(GL_CURRENT_BIT);
    glPushAttrib(GL_LIST_BIT);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    // Before the raster position, which takes the raster colour.
    glColor3f(1.0f, 1.0f, 1.0f);

    // On the near plane of the plain frustum that the last eye view left:
    // 2.5 % of the client size in from the lower-left corner.
    GLfloat aspectX, aspectY;
    computeAspectFactors(&aspectX, &aspectY);
    glRasterPos3f(aspectX * -0.95f, aspectY * -0.95f, -1.5f);

    glListBase(SceneResources.fontListBase);
    glCallLists((GLsizei)strlen(StatusText), GL_UNSIGNED_BYTE, StatusText);
    glPopAttrib();
    glPopAttrib();
    glPopAttrib();
}
