// The one-time set-up: what it leaves in the GL state in the normal and the
// low-colour mode, and the lists it builds.
#include "scene/scene_setup.h"

#include <gtest/gtest.h>

#include "scene/scene_state.h"
#include "scene_support/gl_window.h"
#include "state/program_state.h"
#include "window/window.h"

using scene_test::GlTest;

namespace {

// GL_FRONT selects the material and any other value is taken as a light. The comparison is exact,
// and all four components are read, so only four-component parameters fit; shininess and cutoff
// are scalars and are read separately.
void expectVector(GLenum light, GLenum name, float r, float g, float b, float a) {
    GLfloat v[4];
    if (light == GL_FRONT) {
        glGetMaterialfv(GL_FRONT, name, v);
    } else {
        glGetLightfv(light, name, v);
    }
    EXPECT_EQ(v[0], r);
    EXPECT_EQ(v[1], g);
    EXPECT_EQ(v[2], b);
    EXPECT_EQ(v[3], a);
}

// Only for state that has a single value: glGetIntegerv writes as many integers as the name has,
// and there is room for one here.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

class SceneSetup : public GlTest {
protected:
    // The base SetUp puts the settings back to their start values, so the coarse sphere has to be
    // chosen after it or it would be overwritten. Six slices and stacks keep the mesh small.
    void SetUp() override {
        GlTest::SetUp();
        RunSettings.sphereSlices = RunSettings.sphereStacks = 6;
    }
};

// The light counts as directional because the fourth component of its position is 0, which makes
// (1, 1, 1) a direction and not a point.
TEST_F(SceneSetup, LightsTheSceneWithOneDirectionalWhiteHighlightLight) {
    openWindow(32, 32);
    ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_SMOOTH);
    expectVector(GL_FRONT, GL_AMBIENT, 1, 1, 1, 1);
    expectVector(GL_FRONT, GL_DIFFUSE, 1, 1, 1, 1);
    expectVector(GL_FRONT, GL_SPECULAR, 1, 1, 1, 1);
    GLfloat shininess = 0, cutoff = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
    EXPECT_EQ(shininess, 50.0f);
    // 180 is GL's special cutoff for a light without a cone, which shines evenly in all
    // directions.
    EXPECT_EQ(cutoff, 180.0f);
    expectVector(GL_LIGHT0, GL_AMBIENT, 0.3f, 0.3f, 0.3f, 1);
    expectVector(GL_LIGHT0, GL_DIFFUSE, 0.8f, 0.8f, 0.8f, 1);
    expectVector(GL_LIGHT0, GL_SPECULAR, 1, 1, 1, 1);
    // Taken under the identity modelview: eye coordinates as given.
    expectVector(GL_LIGHT0, GL_POSITION, 1, 1, 1, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The mode is set before setupScene reads it. The expected light and material numbers are GL's own
// initial values, so a set-up that touched them would show; the depth test is required in this
// mode too.
TEST_F(SceneSetup, LowColourModeLeavesLightAndMaterialAtTheirDefaultsAndShadesFlat) {
    RunSettings.lowColorMode = 1;
    openWindow(32, 32);
    ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_FLAT);
    expectVector(GL_FRONT, GL_AMBIENT, 0.2f, 0.2f, 0.2f, 1);
    expectVector(GL_FRONT, GL_SPECULAR, 0, 0, 0, 1);
    expectVector(GL_LIGHT0, GL_AMBIENT, 0, 0, 0, 1);
    expectVector(GL_LIGHT0, GL_POSITION, 0, 0, 1, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
}

// Immediate mode is switched on to show that the sphere list is built even then.
TEST_F(SceneSetup, BuildsTheSphereListInEveryModeAndTheGlyphListsOnce) {
    RunSettings.immediateMode = 1;
    openWindow(32, 32);
    // The clear colour is the only one the last image check allows: 0.2, 0.4 and 0.6 times 255
    // give 51, 102 and 153. Anything drawn during set-up in another colour would add a second
    // entry to the set.
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
    EXPECT_EQ(SceneResources.needsSetup, 0);
    EXPECT_NE(SceneResources.sphereQuadric, nullptr);
    EXPECT_TRUE(glIsList(SceneResources.sphereList));
    EXPECT_TRUE(glIsList(SceneResources.fontListBase + 'M'));
    EXPECT_TRUE(glIsList(SceneResources.fontListBase + 255));
    // 257 names reserved: the next free name comes after base + 256.
    EXPECT_GT(glGenLists(1), SceneResources.fontListBase + 256);
    EXPECT_STREQ(StatusText, "Measuring performance ...");
    // The sphere is recorded, not drawn.
    EXPECT_EQ(scene_test::backBufferImage().colors(), (std::set<scene_test::Rgb>{{51, 102, 153}}));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
