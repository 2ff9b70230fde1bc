// --breakdown through the injected clock and the fake timer-query source
// at the link seam: the three CPU-side parts add up to each interval
// exactly, and the ring of queries hands each GPU time to its own frame
// whether results come at once, late, out of order or never, drops what is
// not plausible, and never reads a result before it is there.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "frame/benchmark.h"
#include "frame/gpu_timer.h"
#include "gl/timer_queries.h"
#include "results/breakdown_report.h"
#include "results/breakdown_results.h"
#include "results/run_results.h"
#include "results/verdict.h"
#include "run_records.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/long_options.h"
#include "state/program_state.h"

using scene_test::GlTest;

namespace {

class Breakdown : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        restoreLongOptionDefaults();
        restoreResultsDefaults();
        restoreTimerQueryDefaults();
        restoreFrameDefaults();
        seams::controls.clockInjected = true;
        RunSettings.reportInterval = 1e9;  // no report in these runs
        LongOptions.breakdown = 1;
        logPath = testing::TempDir() + "breakdown_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
        LongOptions.frameLogPath = logPath.c_str();
    }
    void TearDown() override {
        restoreResultsDefaults();
        restoreFrameDefaults();
        remove(logPath.c_str());
        GlTest::TearDown();
    }
    void start() {
        static char program[] = "orbitarium";
        static char* argv[] = {program, nullptr};
        startResults(1, argv);
    }
    // One frame as drawFrame runs it, without the drawing.
    int frame() {
        beginGpuFrame();
        endGpuFrame();
        markSwapStart();
        markSwapEnd();
        return accountFrame(ClientSize.clientWidth, ClientSize.clientHeight);
    }
    const FrameLogEntry& logged(int frame) { return RunResults.frameLog.entries[frame - 1]; }
    std::string logPath;
};

// --- CPU busy + swap + frame end = interval -------------------------------

TEST_F(Breakdown, TheThreeCpuSidePartsAddUpToEveryIntervalExactly) {
    struct Case {
        const char* what;
        LONGLONG frequency;  // 0: the tick count
        std::vector<LONGLONG> readings;
    };
    // Per frame: swap start, swap end, the accounting's reading (the timed
    // frames), then the reading that starts the next frame.
    const std::vector<Case> cases = {
        {"nanoseconds after eleven days",
         1000000000,
         {1000000000000000, 1000000000200000, 1000000000300000,  // untimed frame
          1000000007123457, 1000000011987651, 1000000011987652, 1000000011990000, 1000000012003001,
          1000000012003001, 1000000019000003, 1000000019000100}},
        {"an odd frequency (ACPI timer)",
         3579545,
         {123456789, 123456790, 123456791, 123459000, 123461003, 123470001, 123470002, 123470003,
          123480007, 123480008, 123480010}},
        {"readings across 2^20 seconds",
         1000000000,
         {1048575999000000, 1048575999100000, 1048575999200000, 1048575999700001, 1048576000400003,
          1048576000900005, 1048576000900006, 1048576001500007, 1048576001500008, 1048576002300009,
          1048576002300010}},
        {"ten megahertz, a second after boot",
         10000000,
         {10000000, 10000100, 10000200, 10123457, 10150001, 10150002, 10150003, 10190000, 10200000,
          10200001, 10290000}},
        {"the tick count: zero-length parts",
         0,
         {5000, 5000, 5000, 5016, 5016, 5017, 5017, 5017, 5017, 5033, 5033}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restoreResultsDefaults();
        restoreRunRecords();
        seams::reset();
        seams::controls.clockInjected = true;
        seams::controls.frequency = c.frequency;
        for (LONGLONG reading : c.readings) {
            if (c.frequency == 0)
                seams::controls.tickScript.push_back((DWORD)reading);
            else
                seams::controls.counterScript.push_back(reading);
        }
        start();
        const int timed = ((int)c.readings.size() - 3) / 4;
        for (int i = 0; i <= timed; ++i) EXPECT_EQ(frame(), 0);
        ASSERT_EQ(RunResults.frameLog.count, timed);
        auto at = [&](size_t i) {
            return c.frequency == 0 ? (double)c.readings[i] * 0.001
                                    : (double)c.readings[i] / (double)c.frequency;
        };
        for (int k = 1; k <= timed; ++k) {
            const FrameLogEntry& entry = logged(k);
            const size_t base = 4 * (size_t)k - 2;  // the reading that started frame k
            EXPECT_EQ(entry.parts[0] + entry.parts[1] + entry.parts[2], entry.interval)
                << "frame " << k;
            EXPECT_EQ(entry.parts[0], at(base + 1) - at(base));
            EXPECT_EQ(entry.parts[1], at(base + 2) - at(base + 1));
            EXPECT_EQ(entry.parts[2], at(base + 3) - at(base + 2));
            EXPECT_TRUE(std::isnan(entry.parts[3])) << "no GPU time was asked for";
        }
    }
}

// --- the ring of timer queries -------------------------------------------

struct RingCase {
    const char* what;
    std::vector<seams::FakeQueryResult> results;  // [0]: the untimed first frame's
    int frames;                                   // timed frames run
    std::vector<std::pair<int, double>> gpuBusy;  // frame, milliseconds; NaN: none
    uint64_t implausible;
    uint64_t givenUp;
    bool ringFull;
};

TEST_F(Breakdown, EachGpuTimeReachesItsOwnFrameWithoutAWait) {
    const double none = NAN;
    // Each frame lasts 4 clock steps of 1 ms, so a result above 4 ms is
    // longer than its frame.
    const std::vector<RingCase> cases = {
        {"at once; the context's first result is garbage",
         {{3300000000000000ull, 0}, {1000000, 0}, {1500000, 0}, {2000000, 0}},
         3,
         {{1, 1.0}, {2, 1.5}, {3, 2.0}},
         0,
         0,
         false},
        {"late: frame 2's result after three polls",
         {{0, 0}, {1000000, 0}, {2000000, 3}, {3000000, 0}, {500000, 0}, {600000, 0}},
         5,
         {{1, 1.0}, {2, 2.0}, {3, 3.0}, {4, 0.5}, {5, 0.6}},
         0,
         0,
         false},
        {"out of order: frame 3 late, frame 4 at once",
         {{0, 0}, {1000000, 0}, {1100000, 0}, {1200000, 2}, {1300000, 0}, {1400000, 0}},
         5,
         {{3, 1.2}, {4, 1.3}, {5, 1.4}},
         0,
         0,
         false},
        {"longer than its frame: dropped",
         {{0, 0}, {1000000, 0}, {10000000, 0}, {3000000, 0}},
         3,
         {{1, 1.0}, {2, none}, {3, 3.0}},
         1,
         0,
         false},
        {"never: given up after its frames, the rest goes on",
         {{0, 0}, {1000000, 0}, {2000000, -1}, {3000000, 0}},
         kGpuResultGiveUpFrames + 10,
         {{1, 1.0}, {2, none}, {3, 3.0}, {kGpuResultGiveUpFrames + 10, 1.0}},
         0,
         1,
         false},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.what);
        restoreResultsDefaults();
        restoreRunRecords();
        restoreTimerQueryDefaults();
        seams::reset();
        seams::controls.clockInjected = true;
        seams::controls.frequency = 1000000;
        seams::controls.counterScript = {1000000};
        seams::controls.counterStep = 1000;
        seams::controls.fakeTimerQueries = true;
        seams::controls.fakeResults = c.results;
        start();
        startGpuTimer();
        ASSERT_EQ(TimerQueries.support, TimerQuerySupport::timestamps);
        for (int i = 0; i <= c.frames; ++i) ASSERT_EQ(frame(), 0);
        for (const auto& [number, milliseconds] : c.gpuBusy) {
            const double busy = logged(number).parts[3];
            if (std::isnan(milliseconds))
                EXPECT_TRUE(std::isnan(busy)) << "frame " << number << ": " << busy;
            else
                EXPECT_NEAR(busy, milliseconds * 1e-3, 1e-12) << "frame " << number;
        }
        EXPECT_EQ(GpuTimingCounts.firstDropped, 1u);
        EXPECT_EQ(GpuTimingCounts.implausible, c.implausible);
        EXPECT_EQ(GpuTimingCounts.givenUp, c.givenUp);
        EXPECT_EQ(GpuTimingCounts.ringFull > 0, c.ringFull);
        EXPECT_EQ(seams::record.resultWaits, 0) << "a result was read before it was there";
        EXPECT_EQ(gpuNotMeasuredReason(), nullptr);
    }
}

TEST_F(Breakdown, AFullRingLeavesFramesUntimedRatherThanWaiting) {
    seams::controls.frequency = 1000000;
    seams::controls.counterStep = 1000;
    seams::controls.fakeTimerQueries = true;
    seams::controls.fakeResults.assign(200, {1000000, -1});
    start();
    startGpuTimer();
    for (int i = 0; i <= 20; ++i) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(GpuTimingCounts.timed, (uint64_t)kGpuTimerSlots);
    EXPECT_EQ(GpuTimingCounts.ringFull, 21u - kGpuTimerSlots);
    EXPECT_EQ(GpuTimingCounts.read, 0u);
    EXPECT_EQ(seams::record.elapsedQueriesBegun, kGpuTimerSlots);
    EXPECT_EQ(seams::record.resultWaits, 0);
    finishGpuTimer();
    EXPECT_EQ(GpuTimingCounts.pendingAtEnd, (uint64_t)kGpuTimerSlots);
}

TEST_F(Breakdown, LatencyRunsFromTheFirstDrawsSubmissionToTheGpuStartingIt) {
    // 10 µs a clock step; the GL clock 7 s ahead of the benchmark's; the
    // GPU starts a frame 250 µs after its first draw was submitted. The
    // clocks are paired at the middle of two readings, half a step off the
    // fake's reading: 255 µs.
    seams::controls.frequency = 1000000000;
    seams::controls.counterScript = {5000000000};
    seams::controls.counterStep = 10000;
    seams::controls.fakeTimerQueries = true;
    seams::controls.fakeGpuOffset = 7000000000;
    seams::controls.fakeStartDelay = 250000;
    seams::controls.fakeResults.assign(10, {20000, 0});
    start();
    startGpuTimer();
    for (int i = 0; i <= 5; ++i) ASSERT_EQ(frame(), 0);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_NEAR(logged(k).parts[3], 20e-6, 1e-12);
        EXPECT_NEAR(logged(k).parts[4], 255e-6, 1e-9) << "frame " << k;
    }
}

TEST_F(Breakdown, WhatTheContextOffersDecidesWhatIsMeasured) {
    struct Case {
        const char* extensions;
        const char* renderer;
        TimerQuerySupport support;
        bool busy;           // GPU busy recorded
        bool latency;        // GPU latency recorded
        const char* reason;  // start of gpuNotMeasuredReason(); null: measured
    };
    const Case cases[] = {
        {"GL_ARB_sync GL_EXT_timer_query", "Test GPU", TimerQuerySupport::elapsed, true, false,
         nullptr},
        {"GL_ARB_sync GL_ARB_timer_queryX", "Test GPU", TimerQuerySupport::none, false, false,
         "no timer queries"},
        {"GL_ARB_timer_query", "llvmpipe (LLVM 15.0.6, 256 bits)", TimerQuerySupport::timestamps,
         false, false, "software renderer"},
        {"GL_ARB_timer_query", "Mesa Software Rasterizer", TimerQuerySupport::timestamps, false,
         false, "software renderer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        SCOPED_TRACE(c.renderer);
        restoreResultsDefaults();
        restoreRunRecords();
        restoreTimerQueryDefaults();
        seams::reset();
        seams::controls.clockInjected = true;
        seams::controls.frequency = 1000000;
        seams::controls.counterStep = 1000;
        seams::controls.fakeTimerQueries = true;
        seams::controls.fakeExtensions = c.extensions;
        seams::controls.fakeRenderer = c.renderer;
        start();
        startGpuTimer();
        EXPECT_EQ(TimerQueries.support, c.support);
        for (int i = 0; i <= 4; ++i) ASSERT_EQ(frame(), 0);
        EXPECT_EQ(!std::isnan(logged(3).parts[3]), c.busy);
        EXPECT_EQ(!std::isnan(logged(3).parts[4]), c.latency);
        EXPECT_FALSE(std::isnan(logged(3).parts[0])) << "the CPU side is there whatever the GPU";
        const char* reason = gpuNotMeasuredReason();
        if (c.reason) {
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(std::string(reason).find(c.reason), 0u) << reason;
        } else {
            EXPECT_EQ(reason, nullptr);
        }
        // The ring runs on a software renderer too, its results read, but it
        // times only one frame in kSoftwareTimerStride (here the first).
        EXPECT_EQ(GpuTimingCounts.read > 0, c.support != TimerQuerySupport::none);
        const bool software = isSoftwareRenderer(c.renderer);
        EXPECT_EQ(seams::record.elapsedQueriesBegun, c.support == TimerQuerySupport::none ? 0
                                                     : software                           ? 1
                                                                                          : 5);
        EXPECT_EQ(seams::record.resultWaits, 0);
    }
}

// --- the verdict's rule, as docs/results.md writes it ------------------------

TEST(VerdictRule, FirstMatchingRowOfTheTableDecides) {
    // interval, CPU busy, swap, frame end, GPU (measured, busy), software,
    // periods and CV, (machine known) steal, others' cores of the cores
    // counted.
    struct Case {
        const char* what;
        VerdictInputs inputs;
        Verdict verdict;
        int unreliable;
    };
    const Case cases[] = {
        {"nothing measured", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 4}, Verdict::notKnown, 0},
        {"wide spread with other load",
         {10, 6, 4, 0, 0, 0, 0, 10, 0.08, 1, 0, 2, 4},
         Verdict::machineBusy,
         kSpreadTooWide | kOtherLoadTooHigh},
        {"wide spread with steal",
         {10, 6, 4, 0, 0, 0, 0, 10, 0.08, 1, 0.06, 0, 4},
         Verdict::machineBusy,
         kSpreadTooWide | kStealTooHigh},
        {"other load alone is a warning, not the verdict",
         {10, 6, 4, 0, 0, 0, 0, 10, 0.01, 1, 0, 2, 4},
         Verdict::cpuBound,
         kOtherLoadTooHigh},
        {"wide spread on a quiet machine",
         {10, 2, 7, 1, 0, 0, 0, 10, 0.2, 1, 0, 0, 4},
         Verdict::swapBound,
         kSpreadTooWide},
        {"GPU busy 75 % of the frame",
         {10, 3, 7, 0, 1, 7.5, 0, 10, 0, 1, 0, 0, 4},
         Verdict::gpuBound,
         0},
        {"GPU busy just under 75 %",
         {10, 3, 7, 0, 1, 7.4, 0, 10, 0, 1, 0, 0, 4},
         Verdict::swapBound,
         0},
        {"software renderer, time in the swap",
         {10, 4, 5, 1, 0, 0, 1, 10, 0, 1, 0, 0, 4},
         Verdict::rasteriserBound,
         0},
        {"software renderer, its threads busier than the program's but CPU busy most of the frame",
         {10, 8.5, 1.5, 0, 0, 0, 1, 10, 0, 1, 0, 0, 4},
         Verdict::cpuBound,
         0},
        {"CPU busy over half the frame",
         {10, 6, 3.9, 0.1, 0, 0, 0, 10, 0, 1, 0, 0, 4},
         Verdict::cpuBound,
         0},
        {"CPU busy and GPU busy both over half",
         {10, 6, 3, 1, 1, 5, 0, 10, 0, 1, 0, 0, 4},
         Verdict::mixed,
         0},
        {"swap and CPU busy even: the swap's",
         {10, 5, 4.9, 0.1, 0, 0, 0, 10, 0, 1, 0, 0, 4},
         Verdict::swapBound,
         0},
        {"one period: no spread to judge",
         {10, 5, 5, 0, 0, 0, 0, 1, 0.5, 1, 0, 0, 4},
         Verdict::swapBound,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(verdictName(decideVerdict(c.inputs)), verdictName(c.verdict));
        EXPECT_EQ(unreliableReasons(c.inputs), c.unreliable);
    }
}

}  // namespace
