#include "scene/status_overlay.h"

#include <string.h>

#include "platform/platform.h"
#include "scene/eye_view.h"
#include "scene/scene_state.h"

void drawStatusOverlay(int clientWidth, int clientHeight) {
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
    computeAspectFactors(clientWidth, clientHeight, &aspectX, &aspectY);
    glRasterPos3f(aspectX * -0.95f, aspectY * -0.95f, -1.5f);

    glListBase(SceneResources.fontListBase);
    glCallLists((GLsizei)strlen(StatusText), GL_UNSIGNED_BYTE, StatusText);
    glPopAttrib();
    glPopAttrib();
    glPopAttrib();
}
