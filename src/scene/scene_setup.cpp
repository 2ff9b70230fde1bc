#include "scene/scene_setup.h"

#include <stdio.h>

#include "gl/gl_errors.h"
#include "platform/platform.h"
#include "scene/scene_lighting.h"
#include "scene/scene_state.h"
#include "state/program_state.h"
#include "state/scene_constants.h"

namespace {

constexpr int kQuadricErrorLine = 204;
constexpr DWORD kFontFirstCode = 0;
constexpr DWORD kFontCodeCount = 256;
// One name more than the glyphs filled; the last one stays empty.
constexpr GLsizei kFontListNames = 257;

void setMaterialAndLight() {
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat materialSpecular[4] = {kMaterialSpecular, kMaterialSpecular, kMaterialSpecular,
                                         1.0f};
    const GLfloat lightAmbient[4] = {kLightAmbient, kLightAmbient, kLightAmbient, 1.0f};
    const GLfloat lightDiffuse[4] = {kLightDiffuse, kLightDiffuse, kLightDiffuse, 1.0f};
    const GLfloat lightSpecular[4] = {kLightSpecular, kLightSpecular, kLightSpecular, 1.0f};

    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
    glMaterialf(GL_FRONT, GL_SHININESS, kMaterialShininess);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
    // Taken in eye coordinates because the modelview matrix is still the
    // identity here.
    glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

void buildFontLists(HDC deviceContext) {
    SceneResources.fontListBase = glGenLists(kFontListNames);
    if (wglUseFontBitmapsA(deviceContext, kFontFirstCode, kFontCodeCount,
                           SceneResources.fontListBase)) {
        return;
    }
    // Read before anything is written, which could change it.
    const DWORD code = GetLastError();
    fprintf(stderr, "WARNING: Cannot create font display lists\n");
    if (code != 0 && FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, NULL, code, LANG_USER_DEFAULT,
                                    SystemMessageText, kSystemMessageTextSize, NULL) != 0) {
        // The system text ends in its own line break.
        fprintf(stderr, "         %s", SystemMessageText);
    }
}

}  // namespace

int setupScene(HDC deviceContext) {
    SceneResources.sphereList = glGenLists(1);
    SceneResources.sphereQuadric = gluNewQuadric();
    if (SceneResources.sphereQuadric == NULL) {
        fprintf(stderr, "ERROR in line %d:\n%s\n", kQuadricErrorLine,
                "Could not allocate GLU quadric object");
        return -1;
    }

    // Built in every mode, also when immediate mode never calls it.
    glNewList(SceneResources.sphereList, GL_COMPILE);
    gluSphere(SceneResources.sphereQuadric, kSphereRadius, RunSettings.sphereSlices,
              RunSettings.sphereStacks);
    glEndList();
    // Seen here, before the font lists read and clear the error flags:
    // without its sphere the scene is not worth measuring.
    if (reportOutOfMemory("compiling the sphere")) {
        return -1;
    }

    if (!RunSettings.lowColorMode) {
        setMaterialAndLight();
    }
    glShadeModel(RunSettings.lowColorMode ? GL_FLAT : GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);

    // A font failure only warns: the overlay then draws nothing visible.
    buildFontLists(deviceContext);
    // Quirk: building the glyph lists leaves GL_OUT_OF_MEMORY set with Mesa's
    // glXUseXFont and Wine's wglUseFontBitmaps (a glyph without ink has an
    // empty bitmap, taken as a failed allocation). The lists work, so the
    // flags are cleared: only the later checks' GL_OUT_OF_MEMORY ends a run.
    clearGlErrors();

    showStatusText("Measuring performance ...");
    SceneResources.needsSetup = 0;
    return 0;
}

void releaseSceneQuadric() {
    if (SceneResources.sphereQuadric != NULL) {
        gluDeleteQuadric(SceneResources.sphereQuadric);
        SceneResources.sphereQuadric = NULL;
    }
}
