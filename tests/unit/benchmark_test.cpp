// The benchmark clock and accounting, with the clock injected at the link
// seam: untimed first frame, strict report test, report text, frame limit,
// the tick-count fallback and counter edges.
#include "frame/benchmark.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "frame/frame_driver.h"
#include "run_records.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/program_state.h"

using scene_test::GlTest;

namespace {

// Drives the frame accounting with scripted clock readings, so that rates, counters and stop
// results can be checked as exact numbers. A test queues readings through the seam controls, calls
// accountFrame by way of account() or a whole drawFrame, then looks at the captured text,
// StatusText and BenchmarkCounters. Readings are used up in order: one for the untimed first
// frame, then two for a timed frame, its end and the start of the next. A script must follow that
// order, or later readings land on the wrong frame.
class Benchmark : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        seams::controls.clockInjected = true;
    }
    // Counter readings in seconds at a frequency of 4 ticks a second.
    void scriptSeconds(std::initializer_list<double> seconds) {
        // Quarter seconds are the finest step this can express: 3.5 s becomes 14 ticks, while 3.6
        // s would be cut to the same 14 by the cast.
        seams::controls.frequency = 4;
        for (double s : seconds) seams::controls.counterScript.push_back((LONGLONG)(s * 4));
    }
    // Runs accountFrame `frames` times, returning the results, with stdout captured.
    std::string account(int frames, std::vector<int>* results = nullptr) {
        // The capture begins and ends within one call, so the returned text holds only what these
        // frames printed, and a test can call this repeatedly to see which frame reported.
        testing::internal::CaptureStdout();
        for (int i = 0; i < frames; ++i) {
            const int result = accountFrame(ClientSize.clientWidth, ClientSize.clientHeight);
            if (results)
                results->push_back(result);
        }
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Benchmark, ReadClockDividesTheCounterByItsFrequencyAskedEveryTime) {
    seams::controls.frequency = 1000;
    // At 1000 ticks a second, 2500 gives 2.5 s. Two readings must show two frequency queries, so a
    // frequency cached between calls would fail here.
    seams::controls.counterScript = {2500, 2750};
    EXPECT_EQ(readClock(), 2.5);
    EXPECT_EQ(readClock(), 2.75);
    EXPECT_EQ(seams::record.frequencyCalls, 2);
    EXPECT_EQ(seams::record.tickCalls, 0);
}

TEST_F(Benchmark, ReadClockFallsBackToTheTickCountWithoutACounter) {
    seams::controls.frequency = 0;
    // The second value is the largest 32-bit tick count; taken as signed it would come out as
    // -0.001 s.
    seams::controls.tickScript = {1234, 4294967295u};
    EXPECT_EQ(readClock(), 1234 * 0.001);
    EXPECT_EQ(readClock(), 4294967295.0 * 0.001) << "unsigned, converted exactly";
    EXPECT_EQ(seams::record.counterCalls, 0);
}

TEST_F(Benchmark, FirstFrameIsNotTimedAndOnlyStartsTheClock) {
    scriptSeconds({1.0});
    EXPECT_EQ(account(1), "");
    // The stored time is what marks the clock as started; the other counters must stay at zero, or
    // the time before the first frame would enter the first period.
    EXPECT_EQ(BenchmarkCounters.lastFrameTime, 1.0);
    EXPECT_EQ(BenchmarkCounters.totalFrames, 0);
    EXPECT_EQ(BenchmarkCounters.periodFrames, 0u);
    EXPECT_EQ(BenchmarkCounters.periodSeconds, 0.0);
    EXPECT_EQ(BenchmarkCounters.periodMegapixels, 0.0);
    EXPECT_EQ(seams::record.counterCalls, 1);
}

TEST_F(Benchmark, APeriodOfExactlyTheIntervalWaitsForTheNextFrame) {
    ClientSize = {100, 100};
    // Start at 1 s; a frame ending at 3 s (sum 2.0, not reported), one at 3.5 s.
    scriptSeconds({1.0, 3.0, 3.0, 3.5, 3.5});
    EXPECT_EQ(account(2), "");
    EXPECT_EQ(BenchmarkCounters.periodSeconds, 2.0);
    // Two timed frames over 2.0 + 0.5 s give 2 / 2.5 = 0.8 frames a second; at 10,000 pixels each,
    // 0.02 / 2.5 = 0.008 megapixels a second.
    EXPECT_EQ(account(1), "0.800000 frames/sec - 0.008000 Mpixels/sec\n");
    EXPECT_STREQ(StatusText, "0.800000 frames/sec - 0.008000 Mpixels/sec");
    EXPECT_EQ(BenchmarkCounters.periodSeconds, 0.0);
    EXPECT_EQ(BenchmarkCounters.periodMegapixels, 0.0);
    EXPECT_EQ(BenchmarkCounters.periodFrames, 0u);
    EXPECT_EQ(BenchmarkCounters.totalFrames, 2);
    EXPECT_EQ(BenchmarkCounters.lastFrameTime, 3.5);
}

TEST_F(Benchmark, Reports201FramesOf800x600In2_01Seconds) {
    ClientSize = {800, 600};
    seams::controls.frequency = 1000000000;
    seams::controls.counterScript.push_back(1000000000);
    // Frames last 10 ms, 10,000,000 ticks of a nanosecond counter.
    for (int frame = 1; frame <= 201; ++frame) {
        // The reading that ends the frame and the one that starts the next.
        seams::controls.counterScript.push_back(1000000000 + frame * 10000000LL);
        seams::controls.counterScript.push_back(1000000000 + frame * 10000000LL);
    }
    // The first of these 201 calls is untimed, so 200 timed frames are summed. The next call adds
    // the 201st, and 201 / 2.01 s is 100 frames a second at 0.48 megapixels each.
    EXPECT_EQ(account(201), "") << "200 frames make no more than 2.0 s";
    EXPECT_EQ(account(1), "100.000000 frames/sec - 48.000000 Mpixels/sec\n");
    EXPECT_STREQ(StatusText, "100.000000 frames/sec - 48.000000 Mpixels/sec");
}

TEST_F(Benchmark, FrameLimitReportsOnceCoveringNPlusOneFramesAndStops) {
    struct Case {
        int maxFrames;
        double reportInterval;
        double frameSeconds;
        const char* report;
    };
    // The limit is passed only when the count exceeds it. With a limit of 5, six frames of 0.25 s
    // make 1.5 s, hence 4 a second; in the last case two frames of 1.5 s make 3 s, hence 0.666667.
    const Case cases[] = {
        {5, 1000.0, 0.25, "4.000000 frames/sec - 0.040000 Mpixels/sec\n"},
        {1, 2.0, 0.25, "4.000000 frames/sec - 0.040000 Mpixels/sec\n"},
        // The stopping frame also ends the period by time: still one report.
        {1, 2.0, 1.5, "0.666667 frames/sec - 0.006667 Mpixels/sec\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "-f " << c.maxFrames << " frame " << c.frameSeconds);
        // Counters, settings and seam records are put back before each case, so the injected clock
        // and its frequency have to be set again afterwards.
        restoreRunRecords();
        seams::reset();
        seams::controls.clockInjected = true;
        seams::controls.frequency = 4;
        ClientSize = {100, 100};
        RunSettings.maxFrames = c.maxFrames;
        RunSettings.reportInterval = c.reportInterval;
        // The first frame's reading, then the two of each timed frame; the
        // accounting itself takes no time.
        LONGLONG ticks = 4;
        seams::controls.counterScript.push_back(ticks);
        for (int frame = 0; frame < c.maxFrames + 1; ++frame) {
            ticks += (LONGLONG)(c.frameSeconds * 4);
            seams::controls.counterScript.push_back(ticks);
            seams::controls.counterScript.push_back(ticks);
        }
        std::vector<int> results;
        // One untimed call, maxFrames calls that stay within the limit, and the one that passes
        // it.
        const std::string out = account(c.maxFrames + 2, &results);
        EXPECT_EQ(out, c.report);
        for (int i = 0; i < c.maxFrames + 1; ++i) EXPECT_EQ(results[i], 0) << "frame " << i + 1;
        EXPECT_EQ(results.back(), -1);
        EXPECT_EQ(BenchmarkCounters.totalFrames, c.maxFrames + 1);
        // For a limit of 5 that is 12 readings out of the 13 scripted; the last one stays unused
        // because no frame follows.
        EXPECT_EQ(seams::record.counterCalls, 1 + 2 * c.maxFrames + 1)
            << "no fresh reading on the stopping frame";
    }
}

TEST_F(Benchmark, TickCountPeriodOfZeroPrintsInfinities) {
    seams::controls.frequency = 0;
    seams::controls.tickScript = {5000};  // a tick count that does not move
    RunSettings.maxFrames = 1;
    std::vector<int> results;
    // Two timed frames divided by a period of 0.0 s give infinity in floating point. The zero
    // period never exceeds the report interval, so it is the frame limit that triggers this
    // report.
    EXPECT_EQ(account(3, &results), "inf frames/sec - inf Mpixels/sec\n");
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1}));
}

TEST_F(Benchmark, OverlongReportLineIsCutAt254CharactersInBothPlaces) {
    ClientSize = {1000, 1000};
    seams::controls.frequency = 1;
    // One tick = 1 s; the period is made tiny through the counters instead.
    BenchmarkCounters.lastFrameTime = 1.0;
    seams::controls.counterScript = {1, 1};
    // Both readings equal the last frame time, so the frame adds no time and the period stays at
    // 1e-300 s, just above the interval set below. Two frames over it give about 2e300, whose 301
    // digits before the point overrun the line.
    BenchmarkCounters.periodSeconds = 1e-300;
    BenchmarkCounters.periodFrames = 1;
    RunSettings.reportInterval = 1e-301;
    const std::string out = account(1);
    EXPECT_EQ(strlen(StatusText), 254u);
    EXPECT_EQ(out, std::string(StatusText) + "\n");
}

TEST_F(Benchmark, WithoutALimitTheCountNeverStopsTheRunNorOverflows) {
    seams::controls.frequency = 1000;
    seams::controls.counterStep = 1;
    BenchmarkCounters.lastFrameTime = 0.5;
    // The first call brings the count to INT32_MAX and the next two must leave it there; one more
    // increment would be signed overflow.
    BenchmarkCounters.totalFrames = INT32_MAX - 1;
    std::vector<int> results;
    account(3, &results);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(BenchmarkCounters.totalFrames, INT32_MAX);
    // The largest limit can then never be passed.
    RunSettings.maxFrames = INT32_MAX;
    results.clear();
    account(2, &results);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
}

// Whole frames: the frame limit through drawFrame, and stereo pixel counts.
TEST_F(Benchmark, FrameLimitOneDrawsThreeFramesTimesTwoAndReleasesTheQuadric) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 4;
    RunSettings.maxFrames = 1;
    openWindow(50, 40);
    seams::controls.frequency = 1000;
    seams::controls.counterStep = 5;  // 5 ms a reading: each timed frame lasts 5 ms
    testing::internal::CaptureStdout();
    EXPECT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
    EXPECT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
    // The quadric must outlive frames that return 0 and be gone once the stopping frame has
    // returned -1.
    EXPECT_NE(SceneResources.sphereQuadric, nullptr);
    EXPECT_EQ(drawFrame(1, scene_test::frameTarget()), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Two timed frames of 5 ms make 0.01 s; at 50 x 40 = 2000 pixels each, 0.004 / 0.01 = 0.4
    // megapixels a second.
    EXPECT_EQ(out, "200.000000 frames/sec - 0.400000 Mpixels/sec\n");
    EXPECT_EQ(seams::record.swapCalls, 3);
    EXPECT_EQ(BenchmarkCounters.totalFrames, 2);
    EXPECT_EQ(SceneResources.sphereQuadric, nullptr);
    EXPECT_STREQ(StatusText, "200.000000 frames/sec - 0.400000 Mpixels/sec");
}

TEST_F(Benchmark, StereoCountsTheClientAreaOncePerFrame) {
    RunSettings.sphereSlices = RunSettings.sphereStacks = 4;
    // An interval this long keeps a report from clearing the period counters before they are
    // checked.
    RunSettings.reportInterval = 1000.0;
    openWindow(50, 40);
    seams::controls.frequency = 1000;
    seams::controls.counterStep = 1;
    for (int stereo = 0; stereo <= 1; ++stereo) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        RunSettings.stereoMode = stereo;
        // Clearing the last frame time as well makes the first of the four frames untimed again,
        // which leaves three counted in both modes.
        BenchmarkCounters = {0.0, 0.0, 0.0, 0, 0};
        for (int frame = 0; frame < 4; ++frame)
            ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
        EXPECT_EQ(BenchmarkCounters.periodFrames, 3u);
        // Three frames of 2000 pixels make 0.006 megapixels; counting both eyes would give 0.012
        // in the stereo pass.
        EXPECT_DOUBLE_EQ(BenchmarkCounters.periodMegapixels, 3 * 2000 / 1000000.0);
    }
}

}  // namespace
