// --validate: the expected values against the lighting equation worked by
// hand, the real renderer's picture passing, wrong pictures failing with
// the reason, one read-back before the first swap, and the exit status.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include "frame/frame_driver.h"
#include "frame/picture_check.h"
#include "results/run_results.h"
#include "results/validation_result.h"
#include "scene/expected_picture.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/long_options.h"
#include "state/program_state.h"

using scene_test::GlTest;

namespace {

// Fields not named here stay zero. The last state value, 0.15, is the hue that the hand-worked
// colours below rely on, so changing it invalidates them.
PictureView viewOf(int width, int height, int tessellation, int lowColor) {
    PictureView view = {};
    view.width = width;
    view.height = height;
    view.slices = view.stacks = tessellation;
    view.lowColor = lowColor;
    view.state = {-18.0f, 3.0f, -11.0f, 19.0f, 0.15f};
    return view;
}

// The vector's size is passed as the room available, and the returned count then trims it, so
// callers see only probes that were filled in.
std::vector<PictureProbe> probesOf(const PictureView& view) {
    std::vector<PictureProbe> probes(122);
    probes.resize(expectPicture(view, probes.data(), (int)probes.size()));
    return probes;
}

// The result points into the caller's vector and is valid only as long as that vector lives. Null
// means no such probe was made.
const PictureProbe* centreOfCentreSphere(const std::vector<PictureProbe>& probes) {
    for (const PictureProbe& probe : probes) {
        if (probe.kind == ProbeKind::sphereCentre && probe.sphere == 0) {
            return &probe;
        }
    }
    return nullptr;
}

TEST(ExpectedPicture, CentreSphereShowsTheLightingEquationWorkedByHand) {
    const std::vector<PictureProbe> probes = probesOf(viewOf(400, 300, 32, 0));
    const PictureProbe* centre = centreOfCentreSphere(probes);
    ASSERT_NE(centre, nullptr);
    // The centre sphere lies on the view axis, so its centre falls in the middle of the 400 x 300
    // window.
    EXPECT_EQ(centre->x, 200);
    EXPECT_EQ(centre->y, 150);
    // Hue 0.15 in 220/255 units: red 0.7, green 0.6333, blue 0.0333. The
    // normal faces the viewer: N.L = 1/sqrt(3); the halfway vector of
    // L = (1,1,1)/sqrt(3) and the eye (0,0,1).
    const double k = 220.0 / 255.0;
    // All three channels follow |(hue + offset) * 2 - 1|. For red the offset is 0: |0.3 - 1| =
    // 0.7.
    const double color[3] = {0.7 * k, fabs((0.15 + 2.0 / 3.0) * 2.0 - 1.0) * k,
                             fabs((0.15 + 1.0 / 3.0) * 2.0 - 1.0) * k};
    const double nl = 1.0 / sqrt(3.0);
    // L plus the eye vector is (nl, nl, nl + 1) before scaling. Dividing its z part by its length
    // gives N.H, because the normal is (0,0,1); here that is about 0.888.
    const double hz = nl + 1.0;
    const double nh = hz / sqrt(2.0 * nl * nl + hz * hz);
    for (int c = 0; c < 3; ++c) {
        // A constant share of 0.5, a diffuse share of 0.8 * N.L, and a highlight added equally to
        // each channel. Red comes to 0.302 + 0.279 + 0.003 = 0.584, which is byte 149.
        const double lit = color[c] * (0.2 + 0.3) + color[c] * 0.8 * nl + pow(nh, 50.0);
        const int byte = (int)lround(lit * 255.0);
        // The probe holds a range, not one value, so the exact result must lie inside it. The
        // width check below keeps a range too wide to mean anything from passing.
        EXPECT_LE(centre->low[c], byte) << "channel " << c;
        EXPECT_GE(centre->high[c], byte) << "channel " << c;
        // 32 x 32 facets keep the range within a quarter of the scale; the
        // highlight's steep fall-off takes most of it.
        EXPECT_LE(centre->high[c] - centre->low[c], 64) << "channel " << c;
    }
}

TEST(ExpectedPicture, LowColourSpheresShowTheirHueExactlyAndEachSphereHasItsBackground) {
    const std::vector<PictureProbe> probes = probesOf(viewOf(400, 300, 32, 1));
    const PictureProbe* centre = centreOfCentreSphere(probes);
    ASSERT_NE(centre, nullptr);
    // 0.7 * 220 = 154, so the accepted range is 152 to 156. No lighting terms enter in this mode.
    const int red = (int)lround(0.7 * 220.0);
    EXPECT_EQ(centre->low[0], red - 2);
    EXPECT_EQ(centre->high[0], red + 2);
    int backgrounds = 0;
    for (const PictureProbe& probe : probes) {
        if (probe.kind == ProbeKind::background) {
            ++backgrounds;
            // The upper limits add up to 6, for example 2 on each channel, so a background pixel
            // has to be almost black.
            EXPECT_EQ(probe.high[0] + probe.high[1] + probe.high[2], 6);
        }
    }
    EXPECT_GE(backgrounds, 20);
}

TEST(ExpectedPicture, NothingIsCheckedWhereTheFacetsOrPixelsCannotTellTheSpheres) {
    // Either outcome is accepted at 2 slices and stacks: no probes at all, or probes without one
    // for the centre sphere. The temporary vector lives until the end of the expression, long
    // enough for the null check.
    EXPECT_TRUE(probesOf(viewOf(400, 300, 2, 0)).empty() ||
                centreOfCentreSphere(probesOf(viewOf(400, 300, 2, 0))) == nullptr);
    // In a 40 x 30 window other kinds of probe may remain; only sphere centres are ruled out.
    for (const PictureProbe& probe : probesOf(viewOf(40, 30, 32, 0))) {
        EXPECT_NE(probe.kind, ProbeKind::sphereCentre) << "sphere " << probe.sphere;
    }
}

class Validate : public GlTest {
protected:
    // One frame with --validate; what it printed on standard error.
    std::string firstFrame(int width, int height) {
        // The option is set before the window opens and the frame is drawn. Capturing starts after
        // openWindow, so the returned text holds only what drawFrame printed.
        LongOptions.validate = 1;
        openWindow(width, height);
        testing::internal::CaptureStderr();
        // The frame must return 0 even when the picture is wrong: a failed validation is reported
        // but does not end the run here.
        EXPECT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Validate, TheRealRenderersPicturePasses) {
    struct Case {
        const char* name;
        int width, height, tessellation, lowColor, immediate;
    };
    const Case cases[] = {
        {"lit", 400, 300, 32, 0, 0},         {"low colour", 400, 300, 32, 1, 0},
        {"immediate mode", 320, 320, 20, 0, 1}, {"tall and coarse", 240, 400, 8, 0, 0},
        {"wide", 640, 200, 40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once, so each row first tears that down and then
        // starts afresh. The row's settings have to come after SetUp.
        TearDown();
        SetUp();
        RunSettings.sphereSlices = RunSettings.sphereStacks = c.tessellation;
        RunSettings.lowColorMode = c.lowColor;
        RunSettings.immediateMode = c.immediate;
        // Taken before the frame so that the depth check at the end of the row can measure exactly
        // one step of -0.5.
        const AnimationStateRecord before = AnimationState;
        EXPECT_EQ(firstFrame(c.width, c.height), "Validation: passed\n");
        EXPECT_TRUE(ValidationResult.checked);
        EXPECT_TRUE(ValidationResult.passed) << ValidationResult.reason;
        // The coarse row with 8 slices needs just one checked centre, while the finer ones need
        // more than 40. This stops a pass that checked almost nothing.
        EXPECT_GT(ValidationResult.sphereCentres, c.tessellation < 10 ? 0 : 40);
        // The 240-pixel window cuts the text short.
        EXPECT_GT(ValidationResult.textCells, 10);
        // The frame after it shows the run's own first step.
        EXPECT_EQ(AnimationState.centerDepth, before.centerDepth - 0.5f);
    }
}

TEST_F(Validate, WrongPicturesFailWithWhatWhereExpectedAndGot) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and act
        // only through seams::controls.
        void (*inject)();
        const char* reason;
    };
    // Each row breaks a different part of the picture, and the reason must name that part: the lit
    // colour, the position of a sphere, or the status text.
    const Case cases[] = {
        {"lighting off", [] { seams::controls.ignoredEnable = GL_LIGHTING; }, "the lit centre of"},
        {"a moved sphere",
         [] {
             seams::controls.movedDepth = -18.0f;
             seams::controls.movedSideways = 1.0f;
         },
         "the centre sphere at pixel"},
        {"no status text", [] { seams::controls.listsNotCalled = true; },
         "the status text's character 1 ('M')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        RunSettings.sphereSlices = RunSettings.sphereStacks = 32;
        c.inject();
        const std::string printed = firstFrame(400, 300);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(printed.rfind("Validation: failed: ", 0), 0u) << printed;
        EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
        EXPECT_NE(printed.find("expected"), std::string::npos) << printed;
        // The first line break must also be the last character, which means the whole report is a
        // single line.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        EXPECT_FALSE(ValidationResult.passed);
        EXPECT_GT(ValidationResult.failedChecks, 0);
    }
}

TEST_F(Validate, ReadsBackOnceBeforeTheFirstSwapAndNeverAgain) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 8;
    RunSettings.maxFrames = 3;
    seams::controls.traceFrames = true;
    firstFrame(200, 150);
    // The frame limit set above ends this loop by making drawFrame return a non-zero value.
    while (drawFrame(1, scene_test::frameTarget()) == 0) {
    }
    std::vector<std::string> reads;
    for (const char* call : seams::record.frameTrace) {
        // Clock entries are left out so that the first remaining entry shows whether the read-back
        // came before any swap.
        if (std::string(call) != "clock") {
            reads.push_back(call);
        }
    }
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0], "readpixels");
    EXPECT_EQ(std::count(reads.begin(), reads.end(), std::string("readpixels")), 1);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), std::string("swap")), 5);
}

TEST_F(Validate, AFailedPictureGivesStatus3ToACompleteRunOnly) {
    struct Case {
        RunEnd end;
        int loopStatus;
        int passed;
        int exitStatus;
    };
    // Status 3 replaces the loop's status only when the picture failed and the run ended by
    // duration or frame limit. Running out of memory keeps its -1, and a passed picture leaves the
    // loop's status as it was.
    const Case cases[] = {
        {RunEnd::duration, 0, 0, kValidationFailedStatus},
        {RunEnd::frameLimit, -1, 0, kValidationFailedStatus},
        {RunEnd::outOfMemory, -1, 0, -1},
        {RunEnd::frameLimit, -1, 1, -1},
        {RunEnd::duration, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        // No frame is drawn here: each row starts from the defaults and notes its result and run
        // end directly, so finishRun's choice is tested alone.
        restoreResultsDefaults();
        ValidationResultRecord result = {};
        result.checked = 1;
        result.passed = c.passed;
        noteValidation(result);
        noteRunEnd(c.end);
        EXPECT_EQ(finishRun(c.loopStatus), c.exitStatus);
    }
}

}  // namespace
