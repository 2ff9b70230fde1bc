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
    // A frame takes 8 clock readings 1 ms apart: its interval is 7 ms, and
    // a result read in its own frame's accounting comes 6 ms after the
    // submission, each later frame adding 7.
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
        {"pipelined: longer than its frame, not than the time since it was submitted",
         {{0, 0},
          {1000000, 0},
          {9000000, 2},
          {3000000, 0},
          {30000000, 2},
          {1000000, 0},
          {1000000, 0}},
         6,
         {{1, 1.0}, {2, 9.0}, {3, 3.0}, {4, none}, {5, 1.0}, {6, 1.0}},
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
        int queriesBegun;    // over the 33 frames
        bool latency;        // GPU latency recorded
        const char* reason;  // start of gpuNotMeasuredReason(); null: measured
    };
    const Case cases[] = {
        {"GL_ARB_sync GL_EXT_timer_query", "Test GPU", TimerQuerySupport::elapsed, 33, false,
         nullptr},
        {"GL_ARB_sync GL_ARB_timer_queryX", "Test GPU", TimerQuerySupport::none, 0, false,
         "no timer queries"},
        // llvmpipe's queries time nothing of its drawing: none is issued.
        {"GL_ARB_timer_query", "llvmpipe (LLVM 15.0.6, 256 bits)", TimerQuerySupport::timestamps, 0,
         false, "llvmpipe"},
        // softpipe's time its drawing, and zink's the Vulkan driver's, even
        // where that is llvmpipe's sibling lavapipe; on zink a query in
        // every frame is costly: the untimed first frame, 16 and 32.
        {"GL_ARB_timer_query", "softpipe", TimerQuerySupport::timestamps, 33, true, nullptr},
        {"GL_ARB_timer_query", "zink (llvmpipe (LLVM 15.0.6, 256 bits))",
         TimerQuerySupport::timestamps, 3, true, nullptr},
        {"GL_ARB_timer_query", "llvmpipeX", TimerQuerySupport::timestamps, 33, true, nullptr},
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
        for (int i = 0; i <= 32; ++i) ASSERT_EQ(frame(), 0);
        EXPECT_EQ(!std::isnan(logged(16).parts[3]), c.reason == nullptr);
        EXPECT_EQ(!std::isnan(logged(16).parts[4]), c.latency);
        EXPECT_EQ(!std::isnan(logged(15).parts[3]), c.reason == nullptr && c.queriesBegun == 33);
        EXPECT_FALSE(std::isnan(logged(15).parts[0])) << "the CPU side is there whatever the GPU";
        const char* reason = gpuNotMeasuredReason();
        if (c.reason) {
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(std::string(reason).find(c.reason), 0u) << reason;
        } else {
            EXPECT_EQ(reason, nullptr);
        }
        EXPECT_EQ(seams::record.elapsedQueriesBegun, c.queriesBegun);
        EXPECT_EQ(GpuTimingCounts.timed, (uint64_t)c.queriesBegun);
        // The timed frames' intervals apart from the others' (the first frame is in neither).
        EXPECT_EQ(GpuTimingCounts.queriedFrames,
                  (uint64_t)(c.queriesBegun > 0 ? c.queriesBegun - 1 : 0));
        EXPECT_EQ(GpuTimingCounts.queriedFrames + GpuTimingCounts.unqueriedFrames,
                  c.queriesBegun > 0 ? 32u : 0u);
        EXPECT_EQ(seams::record.resultWaits, 0);
    }
}

// --- the verdict's rule, as docs/results.md writes it ------------------------

// A quiet machine of 4 counted cores, 10 periods of a steady rate; the
// frame's parts (only their shares matter, but for a display's pacing),
// the process's CPU use in cores.
VerdictInputs quietRun(double cpuBusy, double swap, double frameEnd, double processCores) {
    VerdictInputs inputs = {};
    inputs.interval = cpuBusy + swap + frameEnd;
    inputs.cpuBusy = cpuBusy;
    inputs.swap = swap;
    inputs.frameEnd = frameEnd;
    inputs.periods = 10;
    inputs.periodCv = 0.01;
    inputs.machineKnown = 1;
    inputs.coresCounted = 4;
    inputs.cpuKnown = 1;
    inputs.processCores = processCores;
    return inputs;
}

TEST(VerdictRule, FirstMatchingRowOfTheTableDecides) {
    struct Case {
        const char* what;
        VerdictInputs inputs;
        Verdict verdict;
        int unreliable;
    };
    auto with = [](VerdictInputs inputs, auto change) {
        change(inputs);
        return inputs;
    };
    auto gpu = [](double busy) {
        return [busy](VerdictInputs& v) {
            v.gpuMeasured = 1;
            v.gpuBusy = busy;
        };
    };
    auto software = [](VerdictInputs& v) { v.softwareRenderer = 1; };
    auto mayWait = [](VerdictInputs& v) { v.swapMayWait = 1; };
    const VerdictInputs swapHeavy = quietRun(3, 7, 0, 1.0);
    const Case cases[] = {
        {"nothing measured", quietRun(0, 0, 0, 0), Verdict::notKnown, 0},
        // Others' load: steady, it takes the allowed cores; with a wide
        // spread, it is named whatever the cores; steal alone suffices.
        {"a steady neighbour on the one allowed core",
         with(quietRun(6, 4, 0, 0.5),
              [](VerdictInputs& v) {
                  v.coresCounted = 1;
                  v.otherProcessesCores = 0.5;
              }),
         Verdict::machineBusy, kOtherLoadTooHigh},
        {"others above a quarter of the cores, cores not full: a warning only",
         with(quietRun(6, 4, 0, 1.0), [](VerdictInputs& v) { v.otherProcessesCores = 2.0; }),
         Verdict::cpuBound, kOtherLoadTooHigh},
        {"others' load with a wide spread",
         with(quietRun(6, 4, 0, 1.0),
              [](VerdictInputs& v) {
                  v.periodCv = 0.08;
                  v.otherProcessesCores = 1.5;
              }),
         Verdict::machineBusy, kSpreadTooWide | kOtherLoadTooHigh},
        {"steal", with(quietRun(6, 4, 0, 1.0), [](VerdictInputs& v) { v.stealShare = 0.06; }),
         Verdict::machineBusy, kStealTooHigh},
        {"a wide spread on a quiet machine is no verdict of its own",
         with(quietRun(2, 7, 1, 1.0), [](VerdictInputs& v) { v.periodCv = 0.2; }),
         Verdict::swapBound, kSpreadTooWide},
        // The GPU, where its queries time it.
        {"GPU busy 75 % of the frame", with(swapHeavy, gpu(7.5)), Verdict::gpuBound, 0},
        {"GPU busy 66 %, the swap waiting for it", with(swapHeavy, gpu(6.6)), Verdict::gpuBound, 0},
        // In seconds here: a display's pacing shows in the interval itself.
        {"GPU busy 66 %, the swap may wait, at a rate no display paces",
         with(with(quietRun(0.00002, 0.00158, 0, 0.1), gpu(0.00106)), mayWait), Verdict::gpuBound,
         0},
        {"GPU busy 66 %, the swap may wait, at 60 Hz",
         with(with(quietRun(0.0003, 0.01637, 0, 0.1), gpu(0.011)), mayWait), Verdict::swapBound, 0},
        {"GPU busy under half, the swap most of the frame", with(swapHeavy, gpu(4.9)),
         Verdict::swapBound, 0},
        {"CPU busy and GPU busy both over half", with(quietRun(6, 3, 1, 1.0), gpu(5)),
         Verdict::mixed, 0},
        {"softpipe: its queries time its drawing",
         with(with(quietRun(9.9, 0.1, 0, 1.0), gpu(9.8)), software), Verdict::rasteriserBound, 0},
        // A software rasteriser busy during the swap, or idle in it.
        {"rasteriser threads busy during the swap", with(quietRun(3, 7, 0, 1.5), software),
         Verdict::rasteriserBound, 0},
        {"rasterising on the program thread inside the swap",
         with(quietRun(3, 7, 0, 1.0), software), Verdict::rasteriserBound, 0},
        {"paced: the rasteriser idle while the swap waits",
         with(quietRun(0.8, 15.9, 0, 0.13), software), Verdict::swapBound, 0},
        {"no thread split: the renderer's name decides",
         with(quietRun(3, 7, 0, 0),
              [](VerdictInputs& v) {
                  v.softwareRenderer = 1;
                  v.cpuKnown = 0;
              }),
         Verdict::rasteriserBound, 0},
        // The mixed band: no side at 60 % of the frame.
        {"CPU busy 60 %", quietRun(6, 3.9, 0.1, 1.0), Verdict::cpuBound, 0},
        {"CPU busy 59 %", quietRun(5.9, 4.1, 0, 1.0), Verdict::mixed, 0},
        {"50.04 / 49.96", with(quietRun(5.004, 4.996, 0, 1.0), software), Verdict::mixed, 0},
        {"swap and frame end 60 % together", with(quietRun(4, 3, 3, 1.0), software),
         Verdict::rasteriserBound, 0},
        {"one period: no spread to judge",
         with(quietRun(3, 7, 0, 0.3),
              [](VerdictInputs& v) {
                  v.periods = 1;
                  v.periodCv = 0.5;
              }),
         Verdict::swapBound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(verdictName(decideVerdict(c.inputs)), verdictName(c.verdict));
        EXPECT_EQ(unreliableReasons(c.inputs), c.unreliable);
    }
}

}  // namespace
