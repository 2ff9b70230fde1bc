#include "scene/eye_view.h"

#include "platform/platform.h"
#include "scene/sphere_field.h"

namespace {

constexpr GLdouble kNearPlane = 1.5;
constexpr GLdouble kFarPlane = 40.0;
// The eye shift is 3.5 % of the frustum's half-width at the middle ring.
constexpr GLfloat kShiftDepth = 17.0f;
constexpr GLfloat kShiftNear = 1.5f;
constexpr GLfloat kShiftFraction = 0.035f;
// Clamped by OpenGL to 1.0, the far end of the depth range.
constexpr GLdouble kClearDepth = 20.0;

}  // namespace

void computeAspectFactors(int clientWidth, int clientHeight, GLfloat* aspectX, GLfloat* aspectY) {
    const int shorter = clientWidth < clientHeight ? clientWidth : clientHeight;
    *aspectX = (GLfloat)clientWidth / (GLfloat)shorter;
    *aspectY = (GLfloat)clientHeight / (GLfloat)shorter;
}

void drawEyeView(GLenum buffer, int clientWidth, int clientHeight) {
    glDrawBuffer(buffer);

    GLfloat aspectX, aspectY;
    computeAspectFactors(clientWidth, clientHeight, &aspectX, &aspectY);

    // Every step in single precision, so the left shift is exactly the
    // negative of the right one.
    GLfloat shift = 0.0f;
    if (buffer == GL_BACK_LEFT) {
        shift = ((aspectX * kShiftDepth) / kShiftNear) * -kShiftFraction;
    } else if (buffer == GL_BACK_RIGHT) {
        shift = ((aspectX * kShiftDepth) / kShiftNear) * kShiftFraction;
    }

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-aspectX, aspectX, -aspectY, aspectY, kNearPlane, kFarPlane);
    // Parallel eye axes: the symmetric frustum moved sideways, no toe-in.
    glTranslatef(-shift, 0.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);

    glViewport(0, 0, clientWidth, clientHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(kClearDepth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    drawSphereField();

    // The overlay is placed through the plain frustum.
    glMatrixMode(GL_PROJECTION);
    glTranslatef(shift, 0.0f, 0.0f);
}
