#include "scene/sphere_field.h"

#include <math.h>

#include "platform/platform.h"
#include "scene/scene_state.h"
#include "state/program_state.h"
#include "state/scene_constants.h"

namespace {

constexpr GLfloat kRingRadius = 5.0f;
// The 12-digit value, not full-precision 2 pi: the positions depend on it.
constexpr double kFullTurn = 6.28318530718;
// The double nearest to 220/255, the brightest a channel gets.
constexpr double kColorScale = 0.8627450980392157;
constexpr double kGreenShift = 0.6666666666666666;
constexpr double kBlueShift = 0.3333333333333333;
constexpr GLfloat kMaterialAlpha = 0.25f;

}  // namespace

void drawSphere() {
    if (RunSettings.immediateMode) {
        gluSphere(SceneResources.sphereQuadric, kSphereRadius, RunSettings.sphereSlices,
                  RunSettings.sphereStacks);
    } else {
        glCallList(SceneResources.sphereList);
    }
}

void hueColor(double phase, float rgb[3]) {
    // Each channel a triangle wave over the phase, a third of a turn apart.
    rgb[0] = (float)fabs((phase * 2.0 - 1.0) * kColorScale);
    rgb[1] = (float)fabs((fmod(phase + kGreenShift, 1.0) * 2.0 - 1.0) * kColorScale);
    rgb[2] = (float)fabs((fmod(phase + kBlueShift, 1.0) * 2.0 - 1.0) * kColorScale);
}

void ringSpherePlace(int index, float* x, float* y) {
    const double theta = (index / 20.0) * kFullTurn;
    *x = kRingRadius * (GLfloat)sin(theta);
    *y = kRingRadius * (GLfloat)cos(theta);
}

void applyHueColor(double phase) {
    float rgb[3];
    hueColor(phase, rgb);
    const GLfloat material[4] = {rgb[0], rgb[1], rgb[2], kMaterialAlpha};

    // The narrowed values, so the current colour equals the material's.
    glColor3d(material[0], material[1], material[2]);
    glMaterialfv(GL_FRONT, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
}

void drawSphereRing(float angle, float depth) {
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    // Sphere 0 at the top, the indices running clockwise as seen.
    for (int i = 0; i < kSpheresPerRing; ++i) {
        const double phase = i / 20.0;
        glPushMatrix();
        GLfloat x, y;
        ringSpherePlace(i, &x, &y);
        glTranslatef(x, y, -depth);
        applyHueColor(phase);
        drawSphere();
        glPopMatrix();
    }
    // The matrix that the caller pushed, and with it the ring's rotation.
    glPopMatrix();
}

void drawSphereField() {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, AnimationState.centerDepth);
    applyHueColor(AnimationState.huePhase);
    drawSphere();
    glPopMatrix();

    glPushMatrix();
    drawSphereRing(AnimationState.ringAngle1, kRingDepths[0]);
    glPushMatrix();
    drawSphereRing(AnimationState.ringAngle2, kRingDepths[1]);
    glPushMatrix();
    drawSphereRing(AnimationState.ringAngle3, kRingDepths[2]);
}
