// The eye view: frustum, viewport and clear values for window shapes, the
// stereo eye shift seen in the picture, and what a view leaves behind.
#include "scene/eye_view.h"

#include <gtest/gtest.h>
#include <math.h>

#include "run_records.h"
#include "scene/scene_setup.h"
#include "scene/sphere_field.h"
#include "scene_support/gl_window.h"
#include "state/program_state.h"

using scene_test::closeGlWindow;
using scene_test::GlTest;
using scene_test::hueColorBytes;
using scene_test::Image;
using scene_test::Rgb;

namespace {

// glFrustum(-fx, fx, -fy, fy, 1.5, 40) as a column-major matrix.
void expectPlainFrustum(float fx, float fy) {
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    const double expected[16] = {
        1.5 / fx, 0, 0, 0, 0, 1.5 / fy, 0, 0, 0, 0, -41.5 / 38.5, -1, 0, 0, -120.0 / 38.5, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected[i], 1e-6 * (1.0 + fabs(expected[i]))) << "element " << i;
    }
}

struct FrustumCase {
    int width, height;
    float fx, fy;
};

class EyeView : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        RunSettings.sphereSlices = RunSettings.sphereStacks = 4;
        openWindow(64, 64);
        ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
    }
};

TEST_F(EyeView, BuildsTheFrustumViewportAndClearValuesFromTheClientSize) {
    const FrustumCase cases[] = {
        {1240, 900, 1240.0f / 900.0f, 1.0f},
        {900, 900, 1.0f, 1.0f},
        {600, 900, 1.0f, 1.5f},
        {1, 900, 1.0f, 900.0f},
    };
    for (const FrustumCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ClientSize.clientWidth = c.width;
        ClientSize.clientHeight = c.height;
        glMatrixMode(GL_TEXTURE);  // any mode may be current on entry
        drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
        expectPlainFrustum(c.fx, c.fy);
        GLint mode = 0, viewport[4] = {}, drawBuffer = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        EXPECT_EQ(mode, GL_PROJECTION);
        EXPECT_EQ(drawBuffer, GL_BACK);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        GLfloat clearColor[4], clearDepth;
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
        EXPECT_EQ(clearColor[0], 0.0f);
        EXPECT_EQ(clearColor[1], 0.0f);
        EXPECT_EQ(clearColor[2], 0.0f);
        EXPECT_EQ(clearColor[3], 1.0f);
        EXPECT_EQ(clearDepth, 1.0f) << "20.0 clamped to the far end";
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(EyeView, LeavesThePlainFrustumAfterALeftAndARightView) {
    ClientSize.clientWidth = 1240;
    ClientSize.clientHeight = 900;
    GLint modelviewDepth = 0, projectionDepth = 0;
    drawEyeView(GL_BACK_LEFT, ClientSize.clientWidth, ClientSize.clientHeight);
    drawEyeView(GL_BACK_RIGHT, ClientSize.clientWidth, ClientSize.clientHeight);
    expectPlainFrustum(1240.0f / 900.0f, 1.0f);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    EXPECT_EQ(modelviewDepth, 1);
    EXPECT_EQ(projectionDepth, 1);
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    }
}

// The eye shift, measured in the picture: the mean column of the centre
// sphere's pixels, set far away (z = -29) where its outline is nearly
// symmetric about its projected centre.
class EyeShift : public GlTest {
protected:
    double centreColumn(GLenum buffer, const Rgb& color) {
        drawEyeView(buffer, ClientSize.clientWidth, ClientSize.clientHeight);
        const Image image = scene_test::backBufferImage();
        double sum = 0;
        long count = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (image.at(x, y) == color) {
                    sum += x + 0.5;
                    ++count;
                }
            }
        }
        EXPECT_GT(count, 100);
        return count ? sum / count : 0.0;
    }
    // The eye's x position that moves the picture by the measured columns.
    double shiftFor(double columns) {
        const int w = ClientSize.clientWidth;
        const int h = ClientSize.clientHeight;
        const double fx = (double)w / (w < h ? w : h);
        return -(columns / (w / 2.0)) * fx * 29.0 / 1.5;
    }
};

TEST_F(EyeShift, MovesTheEyesByOppositeAmountsThatGrowWithTheWidth) {
    struct Case {
        int width, height;
        double shift;
    };
    const Case cases[] = {{1240, 900, 0.546}, {900, 900, 0.397}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        closeGlWindow();
        restoreRunRecords();
        RunSettings.lowColorMode = 1;
        RunSettings.sphereSlices = RunSettings.sphereStacks = 24;
        openWindow(c.width, c.height);
        ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
        AnimationState.centerDepth = -29.0f;
        AnimationState.huePhase = 0.525f;  // a colour no ring sphere has
        const Rgb centre = hueColorBytes(0.525f);
        const double mono = centreColumn(GL_BACK, centre);
        // The right back buffer does not exist in a mono context; the
        // view still draws into the back buffer with the right eye's shift.
        const double left = shiftFor(centreColumn(GL_BACK_LEFT, centre) - mono);
        glGetError();
        const double right = shiftFor(centreColumn(GL_BACK_RIGHT, centre) - mono);
        glGetError();
        EXPECT_NEAR(mono, c.width / 2.0, 0.05);
        EXPECT_NEAR(left, -c.shift, 0.01);
        EXPECT_NEAR(right, c.shift, 0.01);
        EXPECT_NEAR(left, -right, 0.005);
    }
}

}  // namespace
