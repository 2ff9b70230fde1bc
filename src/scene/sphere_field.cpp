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

void applyHueColor(double phase) {
    // Each channel a triangle wave over the phase, a third of a turn apart.
    const double red = fabs((phase * 2.0 - 1.0) * kColorScale);
    const double green = fabs((fmod(phase + kGreenShift, 1.0) * 2.0 - 1.0) * kColorScale);
    const double blue = fabs((fmod(phase + kBlueShift, 1.0) * 2.0 - 1.0) * kColorScale);
    const GLfloat material[4] = {(GLfloat)red, (GLfloat)green, (GLfloat)blue, kMaterialAlpha};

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
        const double theta = phase * kFullTurn;
        const GLfloat x = kRingRadius * (GLfloat)sin(theta);
        const GLfloat y = kRingRadius * (GLfloat)cos(theta);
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
    drawSphereRing(AnimationState.ringAngle1, 10.0f);
    glPushMatrix();
    drawSphereRing(AnimationState.ringAngle2, 17.0f);
    glPushMatrix();
    drawSphereRing(AnimationState.ringAngle3, 29.0f);
}
