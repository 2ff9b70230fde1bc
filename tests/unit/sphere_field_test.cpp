// The sphere field: hue colours, the colours a low-colour frame holds, ring
// positions, the modelview stack, and both drawing modes.
#include "scene/sphere_field.h"

#include <gtest/gtest.h>
#include <math.h>

#include "frame/frame_driver.h"
#include "scene/eye_view.h"
#include "scene/scene_setup.h"
#include "scene/scene_state.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/program_state.h"
#include "window/window.h"

using scene_test::GlTest;
using scene_test::hueColorBytes;
using scene_test::Image;
using scene_test::projectToWindow;
using scene_test::Rgb;

namespace {

// This is 220/255, so the brightest a channel gets is byte 220.
const double k = 0.8627450980392157;

// The expected channels are k * |1 - 2t|, where t is the phase for red, the phase plus 2/3 for
// green and plus 1/3 for blue, each less its whole part. At phase 0.95 green has t = 0.6167 and so
// 7/30 of k.
struct HueCase {
    double phase;
    double red, green, blue;
};

class HueColor : public GlTest {};

TEST_F(HueColor, SetsCurrentColourAndFrontMaterialToTheTriangleWaves) {
    openWindow(16, 16);
    const HueCase cases[] = {
        {0.0, k, k / 3, k / 3},           {0.25, k / 2, 5 * k / 6, k / 6},
        {0.5, 0.0, 2 * k / 3, 2 * k / 3}, {0.95, 0.9 * k, 7 * k / 30, 13 * k / 30},
        {1.0, k, k / 3, k / 3},
    };
    for (const HueCase& c : cases) {
        SCOPED_TRACE(c.phase);
        applyHueColor(c.phase);
        GLfloat current[4], ambient[4], diffuse[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        EXPECT_FLOAT_EQ(current[0], (float)c.red);
        EXPECT_FLOAT_EQ(current[1], (float)c.green);
        EXPECT_FLOAT_EQ(current[2], (float)c.blue);
        EXPECT_EQ(current[3], 1.0f);
        // Ambient and diffuse must equal the current colour exactly, so that lit and unlit drawing
        // use one hue; only the alphas differ, 0.25 against 1.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ambient[i], current[i]) << "channel " << i;
            EXPECT_EQ(diffuse[i], current[i]) << "channel " << i;
        }
        EXPECT_EQ(ambient[3], 0.25f);
        EXPECT_EQ(diffuse[3], 0.25f);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Compared without tolerance: the hue cycle has to close without a step when the phase goes from 1
// back to 0.
TEST_F(HueColor, PhaseOneGivesExactlyTheColourOfPhaseZero) {
    openWindow(16, 16);
    GLfloat zero[4], one[4];
    applyHueColor(0.0);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, zero);
    applyHueColor(1.0);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, one);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(zero[i], one[i]) << "channel " << i;
    }
}

// A flat, unlit frame of a small window where each ring sphere's colour
// tells which sphere covers a pixel.
class FlatFrame : public GlTest {
protected:
    // The base SetUp comes first because it renews the program state, which would wipe these
    // settings.
    void SetUp() override {
        GlTest::SetUp();
        RunSettings.lowColorMode = 1;
        RunSettings.sphereSlices = RunSettings.sphereStacks = 12;
        openWindow(240, 180);
        seams::controls.captureFrames = true;
    }
    // The colour at the window position of an eye-space point.
    Rgb colorAt(const Image& image, float x, float y, float z) {
        float wx, wy;
        // The conversion to int below picks the pixel that contains the projected point; y counts
        // from the bottom, like the rows of the image.
        projectToWindow(x, y, z, &wx, &wy);
        return image.at((int)wx, (int)wy);
    }
};

TEST_F(FlatFrame, HoldsOnlyTheRingColoursTheCentreColourBlackAndWhite) {
    AnimationState.huePhase = 0.3f;
    ASSERT_EQ(drawFrame(0, scene_test::frameTarget()), 0);
    const Image frame = scene_test::shownFrame();

    // Black, white, the centre colour and 20 ring colours make the limit of 23 checked below.
    std::set<Rgb> allowed = {Rgb{0, 0, 0}, Rgb{255, 255, 255}, hueColorBytes(0.3f)};
    for (int i = 0; i < 20; ++i) {
        allowed.insert(hueColorBytes(i / 20.0));
    }
    const std::set<Rgb> found = frame.colors();
    EXPECT_LE(found.size(), 23u);
    // This loop finds colours that do not belong, and the one after it finds expected colours that
    // are absent; both need closeTo because rendered bytes can be one off.
    for (const Rgb& color : found) {
        bool known = false;
        for (const Rgb& a : allowed) known = known || scene_test::closeTo(color, a);
        EXPECT_TRUE(known) << "unexpected colour " << color;
    }
    EXPECT_TRUE(found.count(Rgb{255, 255, 255})) << "no status text";
    for (const Rgb& a : allowed) {
        bool shown = false;
        for (const Rgb& color : found) shown = shown || scene_test::closeTo(color, a);
        EXPECT_TRUE(shown) << "colour " << a << " missing";
    }

    // Near-ring sphere i shows red 22 * |i - 10| of 255.
    for (int i = 0; i < 20; ++i) {
        // The angle runs clockwise from the top: sphere 5 has a theta of a quarter turn and sits
        // at x = 5, y = 0.
        const double theta = i / 20.0 * 6.28318530718;
        const Rgb color =
            colorAt(frame, 5.0f * (float)sin(theta), 5.0f * (float)cos(theta), -10.0f);
        // Red is 220 * |1 - 2i/20| = 22 * |i - 10|, a whole byte for each i, so it is compared
        // exactly: sphere 3 shows 154.
        EXPECT_EQ(color.r, 22 * abs(i - 10)) << "sphere " << i;
        EXPECT_PRED2(scene_test::closeTo, color, hueColorBytes(i / 20.0)) << "sphere " << i;
    }
}

// One sampled point: at this ring angle, the pixel at (x, y) must show the hue of the given
// sphere, whose phase is sphere / 20.
struct RingCase {
    float ringAngle1;
    float x, y;  // eye-space centre on the near ring
    int sphere;
};

TEST_F(FlatFrame, NearRingSpheresStandWhereTheRingAngleTurnsThem) {
    // Sphere 0 on top and the indices clockwise; a growing angle turns the
    // ring counter-clockwise.
    const RingCase cases[] = {
        {0.0f, 0.0f, 5.0f, 0},    {0.0f, 5.0f, 0.0f, 5},   {0.0f, 0.0f, -5.0f, 10},
        {0.0f, -5.0f, 0.0f, 15},  {90.0f, -5.0f, 0.0f, 0}, {90.0f, 0.0f, 5.0f, 5},
        {90.0f, 0.0f, -5.0f, 15},
    };
    AnimationState.centerDepth = -20.0f;
    // A turn of 90 degrees is five sphere places: sphere 0 moves from the top to the left and
    // sphere 5 from the right to the top.
    for (const RingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.ringAngle1 << " sphere " << c.sphere);
        AnimationState.ringAngle1 = c.ringAngle1;
        ASSERT_EQ(drawFrame(0, scene_test::frameTarget()), 0);
        EXPECT_PRED2(scene_test::closeTo, colorAt(scene_test::shownFrame(), c.x, c.y, -10.0f),
                     hueColorBytes(c.sphere / 20.0));
    }
    // The centre sphere on the line of sight.
    EXPECT_PRED2(scene_test::closeTo, scene_test::shownFrame().at(120, 90),
                 hueColorBytes(AnimationState.huePhase));
}

class FieldState : public GlTest {};

TEST_F(FieldState, LeavesTheModelviewStackAsItFoundItInBothModes) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 6;
    openWindow(32, 32);
    ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
    glMatrixMode(GL_MODELVIEW);
    for (int immediate = 0; immediate <= 1; ++immediate) {
        SCOPED_TRACE(immediate ? "immediate" : "display list");
        RunSettings.immediateMode = immediate;
        GLint depthBefore = 0, depthAfter = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
        drawSphereField();
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
        EXPECT_EQ(depthAfter, depthBefore);
        GLfloat modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // Elements 0, 5, 10 and 15 are the diagonal, so this demands the identity. An equal stack
        // depth alone would miss a transform left on the top matrix.
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
        }
        // Left at the last sphere drawn: far ring, sphere 19.
        GLfloat last[4], expected[4];
        // Read before applyHueColor(0.95) overwrites the material; 0.95 is 19/20, the phase of
        // sphere 19.
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, last);
        applyHueColor(0.95);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, expected);
        EXPECT_EQ(last[0], expected[0]);
        EXPECT_EQ(last[1], expected[1]);
        EXPECT_EQ(last[2], expected[2]);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(FieldState, ImmediateModeDrawsTheSamePictureAsTheDisplayList) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 10;
    openWindow(160, 120);
    ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
    // Both pictures are drawn from this one state, so a differing byte points to the drawing mode.
    AnimationState = {-7.5f, 33.3f, -120.0f, 250.0f, 0.42f};
    drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
    const std::vector<uint8_t> fromList = scene_test::readBackBuffer();
    RunSettings.immediateMode = 1;
    drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
    const std::vector<uint8_t> immediate = scene_test::readBackBuffer();
    EXPECT_TRUE(fromList == immediate);
    // Two blank or flat pictures would also be equal; more than 100 colours show that shaded
    // spheres were really drawn.
    EXPECT_GT(Image({160, 120, fromList}).colors().size(), 100u)
        << "expected a lit, shaded picture";
}

}  // namespace
