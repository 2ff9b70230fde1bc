// The frame driver: the animation step, the advance argument, the status
// overlay, and the two failures of the one-time set-up.
#include "frame/frame_driver.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame/benchmark.h"
#include "run_records.h"
#include "scene/animation.h"
#include "scene/eye_view.h"
#include "scene/scene_setup.h"
#include "scene/status_overlay.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/long_options.h"
#include "state/program_state.h"

using scene_test::closeGlWindow;
using scene_test::GlTest;
using scene_test::Image;
using scene_test::Rgb;

namespace {

// Overlay text is looked for by exact equality with this colour, so whatever else a test draws
// must not come out pure white.
const Rgb kWhite{255, 255, 255};

class Animation : public GlTest {};

// The depth starts at -3.0 and loses 0.5 a step, so step 52 gives -3.5 - 0.5 * 51 = -29.0. Step 53
// would pass that bound and lands on -3.5 again, the value of step 1. Halves are exact in float,
// which is why plain equality works here.
TEST_F(Animation, CentreDepthRunsFrom3_5To29AndJumpsBack) {
    std::vector<float> depths;
    for (int step = 0; step < 53; ++step) {
        advanceAnimation();
        depths.push_back(AnimationState.centerDepth);
    }
    for (int i = 0; i < 52; ++i) {
        EXPECT_EQ(depths[i], -3.5f - 0.5f * i) << "step " << i + 1;
    }
    EXPECT_EQ(depths[52], -3.5f);
}

// A value wraps on the first step whose sum passes its bound: 360 / 0.63 = 571.4 gives step 572,
// and 360 / 0.37 = 972.97 gives step 973. The hue needs 200 steps of 0.005 to reach about 1, so it
// wraps on step 201.
TEST_F(Animation, FloatStepsWrapFirstOnSteps201_572And973) {
    int hueWrap = 0, angle3Wrap = 0, angle2Wrap = 0, angle1Wrap = 0;
    float previousHue = 0, previousAngle3 = 0, previousAngle2 = 0, previousAngle1 = 0;
    for (int step = 1; step <= 4000; ++step) {
        advanceAnimation();
        const AnimationStateRecord& a = AnimationState;
        // A wrap shows as a move against the direction of travel. The zero test keeps the first
        // wrap and ignores later ones.
        if (!hueWrap && a.huePhase < previousHue)
            hueWrap = step;
        if (!angle3Wrap && a.ringAngle3 < previousAngle3)
            angle3Wrap = step;
        // This angle runs downwards from 0 to -360, so its wrap is a rise and the comparison is
        // the reverse of the others.
        if (!angle2Wrap && a.ringAngle2 > previousAngle2)
            angle2Wrap = step;
        if (!angle1Wrap && a.ringAngle1 < previousAngle1)
            angle1Wrap = step;
        // The wrap takes off a whole turn and keeps the remainder instead of restarting at 0. The
        // remainder is below a full 0.005 step because the rounded sum after 200 steps falls a
        // little short of 1.
        if (step == 201) {
            EXPECT_GT(a.huePhase, 0.0f);
            EXPECT_LT(a.huePhase, 0.005f);
        }
        // The bounds themselves are allowed, since a value that lands exactly on its bound is not
        // wrapped until the next step.
        EXPECT_GE(a.huePhase, 0.0f);
        EXPECT_LE(a.huePhase, 1.0f);
        EXPECT_LE(a.ringAngle1, 360.0f);
        EXPECT_LE(a.ringAngle3, 360.0f);
        EXPECT_GE(a.ringAngle2, -360.0f);
        EXPECT_LE(a.ringAngle2, 0.0f);
        previousHue = a.huePhase;
        previousAngle3 = a.ringAngle3;
        previousAngle2 = a.ringAngle2;
        previousAngle1 = a.ringAngle1;
    }
    EXPECT_EQ(hueWrap, 201);
    EXPECT_EQ(angle3Wrap, 572);
    EXPECT_EQ(angle2Wrap, 973);
    // Rounding errors add up over thousands of additions of 0.1, so the exact step is left open.
    // The loop's 4000 steps leave room for the wrap to happen; without one the variable would
    // still be 0 and fail here.
    EXPECT_GT(angle1Wrap, 3500);  // 0.1 a step: a little over 3600 steps
}

// A start value from which one float step lands exactly on the bound.
float justBefore(float bound, float step) {
    // The subtraction is rounded, so adding the step back need not give the bound. The start is
    // returned only once the float sum equals the bound exactly.
    float start = bound - step;
    while (start + step != bound) {
        start = nextafterf(start, start + step < bound ? bound : -bound);
    }
    return start;
}

// Wrapping needs a value strictly beyond its bound. The first step puts all five values on their
// bounds, where they must stay; the second carries them over.
TEST_F(Animation, AValueSteppedExactlyOntoItsBoundStays) {
    AnimationState.centerDepth = -28.5f;
    AnimationState.ringAngle1 = justBefore(360.0f, 0.1f);
    AnimationState.ringAngle2 = justBefore(-360.0f, -0.37f);
    AnimationState.ringAngle3 = justBefore(360.0f, 0.63f);
    AnimationState.huePhase = justBefore(1.0f, 0.005f);
    advanceAnimation();
    EXPECT_EQ(AnimationState.centerDepth, -29.0f);
    EXPECT_EQ(AnimationState.ringAngle1, 360.0f);
    EXPECT_EQ(AnimationState.ringAngle2, -360.0f);
    EXPECT_EQ(AnimationState.ringAngle3, 360.0f);
    EXPECT_EQ(AnimationState.huePhase, 1.0f);
    advanceAnimation();
    EXPECT_EQ(AnimationState.centerDepth, -3.5f);
    // The expected values repeat the float arithmetic instead of naming the step. Near 360 floats
    // are 1/32768 apart, so 360 + 0.1 - 360 gives about 0.100006, not 0.1f, and a comparison with
    // 0.1f would fail.
    EXPECT_EQ(AnimationState.ringAngle1, 360.0f + 0.1f - 360.0f);
    EXPECT_EQ(AnimationState.ringAngle2, -360.0f - 0.37f + 360.0f);
    EXPECT_EQ(AnimationState.ringAngle3, 360.0f + 0.63f - 360.0f);
    EXPECT_EQ(AnimationState.huePhase, 1.0f + 0.005f - 1.0f);
}

TEST_F(Animation, AdvanceZeroRedrawsAndAnyOtherValueStepsOnce) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 4;
    openWindow(32, 32);
    ASSERT_EQ(drawFrame(0, scene_test::frameTarget()), 0);
    EXPECT_EQ(AnimationState.centerDepth, -3.0f);
    EXPECT_EQ(AnimationState.ringAngle1, 0.0f);
    EXPECT_EQ(AnimationState.huePhase, 0.0f);
    EXPECT_GT(BenchmarkCounters.lastFrameTime, 0.0) << "the frame was accounted";
    ASSERT_EQ(drawFrame(0, scene_test::frameTarget()), 0);
    // The total is one behind the two frames drawn so far.
    EXPECT_EQ(BenchmarkCounters.totalFrames, 1);
    EXPECT_EQ(AnimationState.centerDepth, -3.0f);

    // The argument is a flag, not a step count: 2 moves the depth from -3.0 to -3.5, not to -4.0.
    ASSERT_EQ(drawFrame(2, scene_test::frameTarget()), 0);
    EXPECT_EQ(AnimationState.centerDepth, -3.5f);
    EXPECT_EQ(AnimationState.ringAngle1, 0.1f);
    EXPECT_EQ(AnimationState.ringAngle2, -0.37f);
    EXPECT_EQ(AnimationState.ringAngle3, 0.63f);
    EXPECT_EQ(AnimationState.huePhase, 0.005f);
    // Frames that do not advance the animation are still swapped.
    EXPECT_EQ(seams::record.swapCalls, 3);
}

TEST_F(Animation, StereoFrameDrawsBothEyesAndSwapsOnce) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 4;
    RunSettings.stereoMode = 1;
    openWindow(32, 32);
    ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
    ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
    EXPECT_EQ(seams::record.swapCalls, 2);
    // The animation steps once a frame, not once an eye: two frames take the depth from -3.0 to
    // -4.0, where a step for each eye would end at -5.0.
    EXPECT_EQ(AnimationState.centerDepth, -4.0f);
    GLint drawBuffer = 0, mode = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(drawBuffer, GL_BACK);
    EXPECT_EQ(mode, GL_PROJECTION);
}

// --frame-end: the choice runs right after the swap and before the
// accounting's first clock reading, so it lies inside the timed frame.
// Whatever the choice, the off-screen driver's swap finishes the frame
// itself, as presenting it would: one glFinish inside each SwapBuffers.
TEST_F(Animation, FrameEndRunsBetweenTheSwapAndTheFramesClockReading) {
    struct FrameEndCase {
        FrameEnd end;
        std::vector<std::string> trace;
        // Counted apart from the trace, so a "finish" in the trace is the one chosen by the frame
        // end and not the one made within the swap.
        int finishesInsideSwap;
    };
    const FrameEndCase cases[] = {
        {FrameEnd::swap, {"swap", "clock", "clock"}, 1},
        {FrameEnd::finish, {"swap", "finish", "clock", "clock"}, 1},
        {FrameEnd::readPixels, {"swap", "readpixels", "clock", "clock"}, 1},
    };
    RunSettings.sphereSlices = RunSettings.sphereStacks = 4;
    openWindow(32, 32);
    // The first frame also runs the one-time set-up. Tracing is switched on after it, so the
    // traces below hold the calls of ordinary frames.
    ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);  // set-up, untimed
    seams::controls.traceFrames = true;
    for (const FrameEndCase& c : cases) {
        SCOPED_TRACE(int(c.end));
        LongOptions.frameEnd = c.end;
        // The trace and the counter build up over frames, so both are cleared before the single
        // frame that is compared.
        seams::record.frameTrace.clear();
        seams::record.finishesInsideSwap = 0;
        ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
        std::vector<std::string> trace(seams::record.frameTrace.begin(),
                                       seams::record.frameTrace.end());
        EXPECT_EQ(trace, c.trace);
        EXPECT_EQ(seams::record.finishesInsideSwap, c.finishesInsideSwap);
    }
}

// The overlay over a scene, with glyph 'A' replaced by a single pixel at
// the glyph origin so that the text's place is exact.
class Overlay : public GlTest {
protected:
    // Order matters: the set-up must run first because it provides the font list base, and the eye
    // view must come before the wall, as it leaves the projection and the identity modelview that
    // the wall's vertices rely on.
    void prepare(int width, int height) {
        RunSettings.sphereSlices = RunSettings.sphereStacks = 8;
        openWindow(width, height);
        ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
        // The top bit of the first byte is the leftmost pixel. The row is padded to four bytes to
        // match OpenGL's default unpack alignment.
        static const GLubyte dot[4] = {0x80, 0, 0, 0};
        // Compiling into an existing list number replaces that glyph, so text drawn through the
        // lists shows the dot for 'A'. The other glyphs keep their font shapes.
        glNewList(SceneResources.fontListBase + 'A', GL_COMPILE);
        glBitmap(1, 1, 0.0f, 0.0f, 1.0f, 0.0f, dot);
        glEndList();
        AnimationState.centerDepth = -10.0f;  // behind the wall
        drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
        // Something to draw over: a grey wall across the window at z = -2.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        // With lighting on, the wall's colour would come from the lighting calculation and not
        // directly from glColor. The surrounding push and pop bring lighting and the current
        // colour back for the overlay under test.
        glDisable(GL_LIGHTING);
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_QUADS);
        // At z = -2 the 1240 x 900 view reaches about 1.84 to each side (1.378 * 2 / 1.5), so a
        // half width of 50 covers the whole window. The depth lies beyond the near plane at 1.5
        // and in front of the centre sphere.
        glVertex3f(-50, -50, -2);
        glVertex3f(50, -50, -2);
        glVertex3f(50, 50, -2);
        glVertex3f(-50, 50, -2);
        glEnd();
        glPopAttrib();
    }
};

TEST_F(Overlay, PutsTheFirstGlyphTwoAndAHalfPercentInFromTheLowerLeftCorner) {
    struct Case {
        int width, height;
        int x, y;  // the pixel of the glyph origin
    };
    // 1240 x 900: 31 and 22.5 pixels in; 600 x 800: 15 and 20.
    const Case cases[] = {{1240, 900, 31, 22}, {600, 800, 15, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // A new window size needs a new context and fresh records, so the previous case is torn
        // down before the next is prepared.
        closeGlWindow();
        restoreRunRecords();
        prepare(c.width, c.height);
        strcpy(StatusText, "A");
        drawStatusOverlay(ClientSize.clientWidth, ClientSize.clientHeight);
        const Image image = scene_test::backBufferImage();
        std::vector<std::pair<int, int>> white;
        // Rows count from the bottom of the window, so y is the distance from the lower edge.
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (image.at(x, y) == kWhite)
                    white.push_back({x, y});
            }
        }
        // This must be an assertion that stops the test, because the lines below index the first
        // entry.
        ASSERT_EQ(white.size(), 1u) << "one white pixel";
        EXPECT_EQ(white[0].first, c.x);
        EXPECT_EQ(white[0].second, c.y);
        // The pixel beside the dot still shows the wall, so the overlay neither clears the picture
        // nor paints a background behind its text.
        EXPECT_NE(image.at(c.x + 1, c.y), Rgb({0, 0, 0})) << "drawn over the wall";
    }
}

TEST_F(Overlay, EmptyTextDrawsNothingAndThePushesArePopped) {
    prepare(320, 240);
    StatusText[0] = 0;
    const std::vector<uint8_t> before = scene_test::readBackBuffer();
    drawStatusOverlay(ClientSize.clientWidth, ClientSize.clientHeight);
    EXPECT_TRUE(scene_test::readBackBuffer() == before) << "empty text draws nothing";
    // The start value of -1 cannot pass for a balanced stack if the query writes nothing.
    GLint attribDepth = -1, drawBuffer = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(attribDepth, 0);
    EXPECT_EQ(drawBuffer, GL_BACK);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "restored by the last pop";
    // Mesa 22.3 restores only the innermost of three nested pushes on
    // their pops, so the list base and the current colour are not checked
    // here; nothing in a frame depends on them.
}

TEST_F(Overlay, DrawsTheStatusTextInWhiteGlyphsOfTheDeviceContextFont) {
    prepare(320, 240);
    // The text comes from the set-up. It has no capital 'A', so the replaced glyph plays no part
    // and real font shapes are measured.
    ASSERT_STREQ(StatusText, "Measuring performance ...");
    drawStatusOverlay(ClientSize.clientWidth, ClientSize.clientHeight);
    const Image image = scene_test::backBufferImage();
    // Starting at the image width makes the upper limit on minX fail when no white pixel is found.
    int minX = image.width, count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == kWhite) {
                ++count;
                minX = std::min(minX, x);
                EXPECT_LT(y, 40) << "text stays in the lower-left corner";
            }
        }
    }
    EXPECT_GT(count, 50);
    EXPECT_GE(minX, 8);  // 2.5 % of 320
    // The few pixels of slack allow for the blank space a font may leave to the left of its first
    // letter.
    EXPECT_LE(minX, 12);
}

// The two failures the set-up reports.
class SetupFailure : public GlTest {
protected:
    // Opens the window but leaves the scene set-up to the first drawFrame, so a test can arm a
    // failure beforehand. Frame capture lets the tests inspect the picture that was shown.
    void SetUp() override {
        GlTest::SetUp();
        RunSettings.lowColorMode = 1;
        RunSettings.sphereSlices = RunSettings.sphereStacks = 8;
        openWindow(160, 120);
        seams::controls.captureFrames = true;
    }
};

TEST_F(SetupFailure, NoQuadricPrintsTheErrorAndStopsBeforeAnyFrame) {
    seams::controls.quadricFails = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = drawFrame(1, scene_test::frameTarget());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "ERROR in line 204:\nCould not allocate GLU quadric object\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(seams::record.swapCalls, 0);
    // The set-up is not marked as done when it fails, even though the list number has already been
    // reserved.
    EXPECT_EQ(SceneResources.needsSetup, 1);
    EXPECT_EQ(SceneResources.sphereQuadric, nullptr);
    EXPECT_NE(SceneResources.sphereList, 0u) << "reserved before the quadric";
    EXPECT_EQ(StatusText[0], 0);
    EXPECT_EQ(AnimationState.centerDepth, -3.0f) << "no animation step";
    EXPECT_EQ(BenchmarkCounters.lastFrameTime, 0.0) << "nothing accounted";
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// A font failure is only a warning: the frame is still drawn and swapped, and the set-up counts as
// done. The cases differ in whether the system's text for the error code follows as a second,
// indented line.
TEST_F(SetupFailure, FailedFontListsWarnAndTheRunGoesOnWithoutText) {
    struct Case {
        DWORD code;
        bool formatFails;
        bool systemText;
    };
    const Case cases[] = {
        {0, false, false},
        {ERROR_NOT_ENOUGH_MEMORY, false, true},
        {ERROR_NOT_ENOUGH_MEMORY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " formatFails " << c.formatFails);
        closeGlWindow();
        restoreRunRecords();
        // Tearing down the previous case also undoes the fixture's preparation, so it is repeated
        // by hand. The failure switches are set after it and before drawFrame, which runs the
        // set-up.
        SetUp();
        // This text stays as the expected record both for code 0 and when the system message
        // cannot be formatted.
        char expectedText[kSystemMessageTextSize] = "No error";
        if (c.systemText) {
            // The system's wording depends on the Windows language, so it is fetched at run time
            // and not written out here.
            ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, NULL, c.code, LANG_USER_DEFAULT,
                                     expectedText, sizeof expectedText, NULL),
                      0u);
        }
        seams::controls.fontFails = true;
        seams::controls.fontErrorCode = c.code;
        seams::controls.formatFails = c.formatFails;

        testing::internal::CaptureStderr();
        const int result = drawFrame(1, scene_test::frameTarget());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        std::string expected = "WARNING: Cannot create font display lists\n";
        if (c.systemText) {
            // No newline is added, because system messages normally bring their own line ending.
            expected += std::string("         ") + expectedText;
        }
        EXPECT_EQ(err, expected);
        EXPECT_STREQ(SystemMessageText, expectedText);
        EXPECT_EQ(SceneResources.needsSetup, 0);
        EXPECT_STREQ(StatusText, "Measuring performance ...");
        EXPECT_EQ(seams::record.swapCalls, 1);
        EXPECT_FALSE(scene_test::shownFrame().colors().count(kWhite)) << "no visible text";
        EXPECT_EQ(drawFrame(1, scene_test::frameTarget()), 0) << "the run goes on";
    }
}

// Counterpart of the font failure: the set-up runs before the overlay within one drawFrame, so the
// very first frame already carries text. It also shows that white pixels do appear when the fonts
// work, which gives their absence above its meaning.
TEST_F(SetupFailure, WorkingFontListsShowTheTextInTheSameFrame) {
    ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
    EXPECT_TRUE(scene_test::shownFrame().colors().count(kWhite));
}

}  // namespace
