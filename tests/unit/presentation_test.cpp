// --presentation's accounting of the answers a compositor gives: presented,
// discarded, out of order and never answered, through the link seam where a
// real compositor cannot be made to send them.
#include <gtest/gtest.h>

#include "results/presentation_report.h"
#include "results/presentation_results.h"
#include "results/run_results.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/long_options.h"

using scene_test::GlTest;

namespace {

class Presentation : public GlTest {};

TEST_F(Presentation, CountsEachKindOfAnswerAndTimesThePresentedFrames) {
    LongOptions.presentation = 1;
    openWindow(64, 48);
    startPresentation();
    seams::controls.presentationsScripted = true;
    // Swaps end at 10.000, 10.010, 10.020, 10.030 s; frame 3 is never
    // answered, frame 2 is discarded, frame 4 comes before frame 1 did.
    seams::controls.presentations = {
        {1, 1, 10.016, 0.016, kPresentedVsync | kPresentedHwClock},
        {2, 0, 0.0, 0.0, 0},
    };
    recordPresentationFrame(1, 10.000);
    recordPresentationFrame(2, 10.010);
    recordPresentationFrame(3, 10.020);
    seams::controls.presentations = {{4, 1, 10.012, 0.016, kPresentedVsync}};
    recordPresentationFrame(4, 10.030);
    notePresentationReport(0, 0.04, 4);
    // One more period: two frames presented 16 ms apart, 4 ms after their swaps.
    seams::controls.presentations = {{5, 1, 10.044, 0.016, 0}};
    recordPresentationFrame(5, 10.040);
    seams::controls.presentations = {{6, 1, 10.060, 0.016, 0}};
    recordPresentationFrame(6, 10.056);
    notePresentationReport(1, 0.02, 2);
    finishPresentation(0.06, 6);

    const PresentationFigures& run = PresentationResults.run;
    EXPECT_EQ(PresentationResults.asked, 6u);
    EXPECT_EQ(run.presented, 4u);
    EXPECT_EQ(run.discarded, 1u);
    EXPECT_EQ(run.outOfOrder, 1u);
    EXPECT_EQ(run.vsync, 2u);
    EXPECT_EQ(run.hwClock, 1u);
    // Latencies 16 ms, and 4 ms for frames 5 and 6; frame 4's presentation
    // lies before its swap's end and counts as 0.
    EXPECT_EQ(run.latencies, 4u);
    EXPECT_NEAR(run.latencyMax, 0.016, 0.016 * 0.001);
    EXPECT_NEAR(run.latencyP50, 0.004, 0.004 * 0.001);
    // Intervals between presentations in order: 10.016 -> 10.044 -> 10.060.
    EXPECT_EQ(run.intervals, 2u);
    EXPECT_NEAR(run.intervalMean, 0.022, 1e-9);
    EXPECT_NEAR(run.intervalDeviation, 0.006, 1e-9);
    EXPECT_NEAR(run.refreshSeconds, 0.016, 1e-12);

    const PresentationFigures* first = presentationPeriod(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->presented, 2u);
    EXPECT_EQ(first->discarded, 1u);
    EXPECT_EQ(first->drawn, 4u);
    const PresentationFigures* second = presentationPeriod(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->presented, 2u);
    EXPECT_EQ(second->discarded, 0u);
    // The pacing runs on from the first period's last presentation in order.
    EXPECT_EQ(second->intervals, 2u);
    EXPECT_EQ(presentationPeriod(2), nullptr);
}

TEST_F(Presentation, TheVerdictNamesDiscardedFramesBeforeLatency) {
    struct Case {
        const char* name;
        std::vector<PresentationEvent> answers;
        const char* verdict;
    };
    const Case cases[] = {
        {"frames discarded",
         {{1, 1, 1.005, 0.016, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {4, 1, 1.035, 0.016, 0}},
         "display-bound: 2 of 4 frames discarded, drawn at 100.0 frames/sec and presented at "
         "50.0"},
        {"late frames",
         {{1, 1, 1.030, 0.016, 0}, {2, 1, 1.040, 0.016, 0}, {3, 1, 1.050, 0.016, 0},
          {4, 1, 1.060, 0.016, 0}},
         "presentation latency: a frame reaches the display 30.00 ms after its swap (median), "
         "3.0 frame times after it was drawn"},
        {"shown at once", {{1, 1, 1.001, 0.016, 0}, {2, 1, 1.011, 0.016, 0}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreResultsDefaults();
        LongOptions.presentation = 1;
        startPresentation();
        PresentationResults.support = PresentationSupport::available;
        seams::controls.presentationsScripted = true;
        seams::controls.presentations = c.answers;
        for (uint64_t frame = 1; frame <= 4; ++frame) {
            recordPresentationFrame(frame, 1.0 + 0.01 * (double)(frame - 1));
        }
        finishPresentation(0.04, 4);
        char verdict[256];
        presentationVerdict(verdict, sizeof verdict);
        EXPECT_STREQ(verdict, c.verdict);
    }
}

}  // namespace
