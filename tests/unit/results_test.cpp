// The results extension: the run description gathered from a real context,
// and the frame-time statistics, summary and files against frame sequences
// with known answers, timed through the injected clock.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/benchmark.h"
#include "results/frame_breakdown.h"
#include "results/frame_histogram.h"
#include "results/frame_log.h"
#include "results/period_spread.h"
#include "results/run_description.h"
#include "results/run_results.h"
#include "results/run_summary.h"
#include "run_records.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/long_options.h"
#include "state/program_state.h"

using scene_test::GlTest;

namespace {

using RunDescriptionTest = GlTest;

// text has pattern's length and, where pattern has a 'd', a decimal digit;
// elsewhere pattern's own character. (std::regex trips GCC 12's
// maybe-uninitialized warning in the sanitizer build.)
bool matchesDigitPattern(const char* text, const char* pattern) {
    // The loop runs over the pattern. A shorter text fails at its terminator, which is neither a
    // digit nor the pattern's character, so nothing past its end is read.
    for (; *pattern; ++text, ++pattern) {
        bool digit = *text >= '0' && *text <= '9';
        if (*pattern == 'd' ? !digit : *text != *pattern) {
            return false;
        }
    }
    // The pattern is used up here, so a text that still goes on is too long and does not match.
    return *text == '\0';
}

TEST_F(RunDescriptionTest, GathersHostEnvironmentAndTheGrantedFormatOfTheContext) {
    openWindow(64, 48);
    // The variables have to be in place before the two describe calls below, which gather the
    // environment.
    setenv("vblank_mode", "0", 1);
    setenv("MESA_ORBITARIUM_TEST", "on", 1);
    setenv("__GL_ORBITARIUM_TEST", "1", 1);
    // Two near misses: a name that merely begins like LD_PRELOAD, and the bare prefix LP_ with
    // nothing after it. Neither may be recorded.
    setenv("LD_PRELOADED", "no", 1);
    setenv("LP_", "no", 1);
    unsetenv("LP_NUM_THREADS");
    RunDescription description;
    describeRunStart(&description);
    describeRendering(&description, WindowHandles.deviceContext);

    EXPECT_TRUE(matchesDigitPattern(description.startedUtc, "dddd-dd-ddTdd:dd:ddZ"))
        << description.startedUtc;
    EXPECT_STRNE(description.programVersion, "");
    EXPECT_GE(description.host.logicalCores, 1);
    EXPECT_STRNE(description.host.kernel, "");
    EXPECT_STRNE(description.host.cpuModel, "");
    // Named variables and the driver's prefixes; nothing else, nothing unset.
    std::vector<std::string> recorded;
    for (int i = 0; i < description.variableCount; ++i) {
        recorded.push_back(std::string(description.variables[i].name) + "=" +
                           description.variables[i].value);
    }
    auto has = [&](const char* entry) {
        return std::find(recorded.begin(), recorded.end(), entry) != recorded.end();
    };
    EXPECT_TRUE(has("vblank_mode=0"));
    EXPECT_TRUE(has("MESA_ORBITARIUM_TEST=on"));
    EXPECT_TRUE(has("__GL_ORBITARIUM_TEST=1"));
    EXPECT_FALSE(has("LD_PRELOADED=no"));
    EXPECT_FALSE(has("LP_=no"));
    for (const std::string& entry : recorded) {
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the entry begins with the name, whatever its value.
        EXPECT_NE(entry.rfind("LP_NUM_THREADS=", 0), 0u) << entry;
    }

    // The expected strings come from the same context, which openWindow left current; glGetString
    // needs one.
    EXPECT_STREQ(description.glRenderer, (const char*)glGetString(GL_RENDERER));
    EXPECT_STREQ(description.glVendor, (const char*)glGetString(GL_VENDOR));
    EXPECT_STREQ(description.glVersion, (const char*)glGetString(GL_VERSION));
    EXPECT_STRNE(description.platform.windowSystem, "");
    const PixelFormatGranted& format = description.pixelFormat;
    EXPECT_EQ(format.index, GetPixelFormat(WindowHandles.deviceContext));
    EXPECT_EQ(format.doubleBuffer, 1);
    EXPECT_EQ(format.stereo, 0);
    EXPECT_GE(format.colorBits, 24);
    // The colour bits are the sum of red, green and blue alone, so alpha bits must not be counted
    // in.
    EXPECT_EQ(format.redBits + format.greenBits + format.blueBits, format.colorBits);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(format.depthBits, depthBits) << "the format granted is the one the context has";
}

}  // namespace

namespace {

// --- the histogram on its own ---------------------------------------------

TEST(FrameHistogramTest, EveryTimeFrom1MicrosecondTo1000SecondsComesBackWithin0_1Percent) {
    FrameHistogram histogram;
    memset(&histogram, 0, sizeof histogram);
    clearHistogram(&histogram);
    double worst = 0.0;
    // 2001 steps over nine decades put each time about 1 % above the one before, so the times fall
    // at many different points within their buckets.
    for (int step = 0; step <= 2000; ++step) {
        // Log-spaced from 1e-6 s to 1e3 s; the median of (tiny, t, huge) is t's bucket.
        const double t = 1e-6 * pow(10.0, 9.0 * step / 2000.0);
        // The histogram is emptied for each step, so it holds just three frames. The two outer
        // ones are needed: a single frame comes back exactly and would hide the error of its
        // bucket.
        clearHistogram(&histogram);
        addFrameTime(&histogram, 1e-7);
        addFrameTime(&histogram, t);
        addFrameTime(&histogram, 2e3);
        // Percentiles are asked for in thousandths: 500 is the median and 990 the 99th percentile.
        // Rank ceil(3 * 0.5) = 2 is the middle frame, t.
        const double error = fabs(frameTimePercentile(&histogram, 500) - t) / t;
        worst = std::max(worst, error);
    }
    EXPECT_LE(worst, 0.001);
    EXPECT_GT(worst, 0.0) << "the midpoints are not the times themselves";
}

TEST(FrameHistogramTest, PercentilesAndLowsOfAThousandEvenlySpreadFrames) {
    FrameHistogram histogram;
    memset(&histogram, 0, sizeof histogram);
    clearHistogram(&histogram);
    // 1 ms, 2 ms, ... 1000 ms in a shuffled order.
    for (int i = 0; i < 1000; ++i) {
        // 367 and 1000 have no common factor, so i * 367 % 1000 takes each value from 0 to 999
        // once: 1 ms, 368 ms, 735 ms, 102 ms and so on.
        addFrameTime(&histogram, ((i * 367) % 1000 + 1) / 1000.0);
    }
    FrameTimeFigures figures;
    computeFrameTimeFigures(&histogram, &figures);
    EXPECT_EQ(figures.frames, 1000u);
    // 1 + 2 + ... + 1000 ms is 500.5 s. Sum, minimum and maximum are held to the added times
    // themselves, while the percentiles below may be off by 0.1 %.
    EXPECT_DOUBLE_EQ(figures.seconds, 500.5);
    EXPECT_EQ(figures.minimum, 0.001);
    EXPECT_EQ(figures.maximum, 1.0);
    // Nearest rank: the 500th, 900th, 990th and 999th of 1000.
    EXPECT_NEAR(figures.p50, 0.500, 0.500 * 0.001);
    EXPECT_NEAR(figures.p90, 0.900, 0.900 * 0.001);
    EXPECT_NEAR(figures.p99, 0.990, 0.990 * 0.001);
    EXPECT_NEAR(figures.p999, 0.999, 0.999 * 0.001);
    // This low is the inverse of the percentile figure itself, including that figure's rounding to
    // a bucket, so the two must agree almost to the last bit.
    EXPECT_DOUBLE_EQ(figures.onePercentLowFromPercentile, 1.0 / figures.p99);
    EXPECT_DOUBLE_EQ(figures.pointOnePercentLowFromPercentile, 1.0 / figures.p999);
    // The slowest ten frames (991..1000 ms) and the slowest one (1000 ms).
    EXPECT_NEAR(figures.onePercentLowSlowestMean, 10 / 9.955, 10 / 9.955 * 0.001);
    // A thousandth of 1000 frames is one frame, the maximum of 1 s, so the rate is exactly 1. The
    // ten slowest add up to 9.955 s, which gives about 1.0045 frames/sec.
    EXPECT_EQ(figures.pointOnePercentLowSlowestMean, 1.0);
}

TEST(FrameHistogramTest, SlowStallsShowInTheLowsAndNotInTheMedian) {
    FrameHistogram histogram;
    memset(&histogram, 0, sizeof histogram);
    clearHistogram(&histogram);
    // 990 frames of 10 ms and 10 stalls of 100 ms: 1 % of the frames.
    for (int i = 0; i < 1000; ++i) {
        // i % 100 is 7 for ten values of i, 7 to 907, so the stalls lie spread among the fast
        // frames.
        addFrameTime(&histogram, i % 100 == 7 ? 0.100 : 0.010);
    }
    FrameTimeFigures figures;
    computeFrameTimeFigures(&histogram, &figures);
    EXPECT_NEAR(figures.p50, 0.010, 0.010 * 0.001);
    EXPECT_NEAR(figures.p99, 0.010, 0.010 * 0.001) << "the 990th frame is still a fast one";
    EXPECT_NEAR(figures.p999, 0.100, 0.100 * 0.001);
    // The two kinds of low part here: the percentile still lands on a 10 ms frame and gives 100
    // frames/sec, while the mean of the slowest ten sees only stalls and gives 10.
    EXPECT_NEAR(figures.onePercentLowFromPercentile, 100.0, 0.1);
    EXPECT_NEAR(figures.onePercentLowSlowestMean, 10.0, 0.01) << "the mean of the stalls";
}

TEST(FrameHistogramTest, TheRankOfAPercentileIsRoundedUp) {
    FrameHistogram histogram;
    memset(&histogram, 0, sizeof histogram);
    clearHistogram(&histogram);
    // 158 frames of 1 ms and 2 of 10 ms: p99 is the frame of rank
    // ceil(160 * 0.99) = ceil(158.4) = 159, a slow one (rounding would give
    // the 158th, a fast one).
    for (int i = 0; i < 160; ++i) {
        // i % 80 is 3 for i = 3 and i = 83 only, which makes the two slow frames.
        addFrameTime(&histogram, i % 80 == 3 ? 0.010 : 0.001);
    }
    EXPECT_NEAR(frameTimePercentile(&histogram, 990), 0.010, 0.010 * 0.001);
    EXPECT_NEAR(frameTimePercentile(&histogram, 987), 0.001, 0.001 * 0.001)
        << "rank ceil(157.92) = 158";
}

TEST(FrameHistogramTest, FramesBelowTheRangeCountInTheLows) {
    FrameHistogram histogram;
    memset(&histogram, 0, sizeof histogram);
    clearHistogram(&histogram);
    // 995 frames of 0.5 us (below the histogram's range) and 5 of 1 ms: the
    // slowest 10 are the 5 slow ones and 5 of the least time.
    for (int i = 0; i < 1000; ++i) {
        // i % 200 is 9 for five values of i, from 9 to 809: the five slow frames.
        addFrameTime(&histogram, i % 200 == 9 ? 0.001 : 0.5e-6);
    }
    // Times below the range are counted apart from the buckets. The rate below depends on that
    // count, so the test stops here if it is wrong.
    ASSERT_EQ(histogram.belowRange, 995u);
    // Ten frames in 5.0025 ms are about 1999 frames/sec. Leaving out the five shortest would give
    // 5 / 0.005 = 1000.
    const double slowest = 10 / (5 * 0.001 + 5 * 0.5e-6);
    EXPECT_NEAR(slowestFramesRate(&histogram, 10), slowest, slowest * 0.001);
}

TEST(FrameBreakdownTest, EachPartHasItsOwnPercentiles) {
    // Static storage keeps the histograms of all the parts off the stack.
    static BreakdownHistograms histograms;
    memset(&histograms, 0, sizeof histograms);
    clearBreakdown(&histograms);
    // CPU busy 1 ms .. 1000 ms in a shuffled order; swap 2 ms each frame.
    for (int i = 0; i < 1000; ++i) {
        addFrameTime(&histograms.parts[kCpuBusy], ((i * 367) % 1000 + 1) / 1000.0);
        addFrameTime(&histograms.parts[kSwap], 0.002);
    }
    BreakdownFigures figures;
    computeBreakdownFigures(&histograms, &figures);
    const PartFigures& busy = figures.parts[kCpuBusy];
    EXPECT_EQ(busy.frames, 1000u);
    EXPECT_DOUBLE_EQ(busy.mean, 0.5005);
    EXPECT_NEAR(busy.p50, 0.500, 0.500 * 0.001);
    EXPECT_NEAR(busy.p90, 0.900, 0.900 * 0.001);
    EXPECT_NEAR(busy.p99, 0.990, 0.990 * 0.001);
    EXPECT_EQ(busy.maximum, 1.0);
    EXPECT_NEAR(figures.parts[kSwap].p90, 0.002, 0.002 * 0.001);
    // A part that was given no times reports 0 frames; the times of the other parts must not leak
    // into it.
    EXPECT_EQ(figures.parts[kGpuBusy].frames, 0u);
}

TEST(FrameHistogramTest, OneFrameAndZeroLengthFramesGiveExactFiguresAndNoNaN) {
    FrameHistogram histogram;
    memset(&histogram, 0, sizeof histogram);
    clearHistogram(&histogram);
    FrameTimeFigures figures;
    computeFrameTimeFigures(&histogram, &figures);
    // With no frames every mean and rate would be 0 / 0, so an empty histogram has to answer with
    // plain zeros.
    EXPECT_EQ(figures.frames, 0u);
    EXPECT_EQ(figures.p50, 0.0);
    EXPECT_EQ(figures.onePercentLowSlowestMean, 0.0);

    addFrameTime(&histogram, 0.0123456789);
    computeFrameTimeFigures(&histogram, &figures);
    for (double value :
         {figures.minimum, figures.p50, figures.p90, figures.p99, figures.p999, figures.maximum}) {
        // Compared for equality: with one frame each percentile is that frame's own time, not the
        // midpoint of its bucket, which could be off by up to 0.1 %.
        EXPECT_EQ(value, 0.0123456789);
    }
    EXPECT_EQ(figures.onePercentLowSlowestMean, 1 / 0.0123456789);

    clearHistogram(&histogram);
    // Five frames of no length have a real count but a sum of 0, so their rates are a positive
    // number over zero, which is infinity and not NaN.
    for (int i = 0; i < 5; ++i) addFrameTime(&histogram, 0.0);
    computeFrameTimeFigures(&histogram, &figures);
    EXPECT_EQ(figures.p99, 0.0);
    EXPECT_TRUE(isinf(figures.onePercentLowFromPercentile));
    EXPECT_TRUE(isinf(figures.onePercentLowSlowestMean));
}

TEST(PeriodSpreadTest, MedianMeanDeviationAndConfidenceInterval) {
    struct Case {
        // halfWidth is t * deviation / sqrt(n), with t for n - 1 degrees of freedom. For 30, 10,
        // 20 the squared deviations add up to 200, over 2 gives 100, so the deviation is 10.
        std::vector<double> rates;
        double mean, median, deviation, halfWidth;
    };
    const Case cases[] = {
        {{30, 10, 20}, 20, 20, 10, 4.302653 * 10 / sqrt(3.0)},
        {{1, 2, 3, 4}, 2.5, 2.5, sqrt(5.0 / 3.0), 3.182446 * sqrt(5.0 / 3.0) / 2},
        {{7}, 7, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rates.size() << " rates");
        // The caller provides working space as long as the list of rates. The first case is out of
        // order, so its median of 20 is found only by ordering the values.
        std::vector<double> scratch(c.rates.size());
        PeriodSpread spread;
        computePeriodSpread(c.rates.data(), (int)c.rates.size(), scratch.data(), &spread);
        EXPECT_EQ(spread.periods, (int)c.rates.size());
        EXPECT_DOUBLE_EQ(spread.mean, c.mean);
        EXPECT_DOUBLE_EQ(spread.median, c.median);
        EXPECT_NEAR(spread.standardDeviation, c.deviation, 1e-12);
        EXPECT_NEAR(spread.coefficientOfVariation, c.deviation / c.mean, 1e-12);
        // One rate has no spread to estimate from: its deviation is 0 and no interval is checked.
        if (c.rates.size() > 1) {
            EXPECT_NEAR(spread.confidenceLow, c.mean - c.halfWidth, 1e-9);
            EXPECT_NEAR(spread.confidenceHigh, c.mean + c.halfWidth, 1e-9);
        }
    }
    // The argument is the number of degrees of freedom. The values fall slowly towards the normal
    // distribution's 1.96, and must do so without a jump between 30 and 31.
    EXPECT_NEAR(studentT95(30), 2.042272, 1e-6);
    EXPECT_NEAR(studentT95(31), 2.039513, 1e-5);
    EXPECT_NEAR(studentT95(1000), 1.962339, 1e-5);
}

// --- a whole run through the benchmark, on the injected clock --------------

class RunResultsTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        restoreLongOptionDefaults();
        restoreResultsDefaults();
        seams::controls.clockInjected = true;
        // One count of the injected clock is a microsecond, which push relies on when it turns
        // seconds into counts.
        seams::controls.frequency = 1000000;
        // 100 x 100 is 0.01 Mpixels a frame, so 10 frames/sec are reported as 0.1 Mpixels/sec.
        ClientSize = {100, 100};
        // The test's own name in the path keeps the tests from reading each other's files.
        directory = testing::TempDir() + "results_test_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name();
        resultsPath = directory + ".json";
        frameLogPath = directory + ".csv";
        // Files of an earlier run are removed, so a test whose run wrote nothing reads an empty
        // string and not old results.
        remove(resultsPath.c_str());
        remove(frameLogPath.c_str());
    }
    void TearDown() override {
        restoreResultsDefaults();
        GlTest::TearDown();
    }
    // The clock readings of frames of the given lengths, each followed by a
    // gap (the accounting's own time, which no frame counts).
    void scriptFrames(const std::vector<double>& intervals, double gap = 0.0) {
        // One reading for the untimed first frame, then two for each interval: the frame's end,
        // and the next start after the gap. {0.02, 0.04} gives 1.0, 1.02, 1.02, 1.06, 1.06 and
        // needs three calls of accountFrame.
        double t = 1.0;
        push(t);
        for (double interval : intervals) {
            t += interval;
            push(t);
            t += gap;
            push(t);
        }
    }
    void push(double seconds) {
        // Rounded, not cut off: the summed times carry small binary errors, and a value just below
        // a whole count would otherwise lose a microsecond.
        seams::controls.counterScript.push_back((LONGLONG)llround(seconds * 1e6));
    }
    void start() {
        // Static, so the argument strings and the array are still valid after this method returns.
        static char program[] = "orbitarium";
        static char* argv[] = {program, nullptr};
        startResults(1, argv);
    }
    // Up to `calls` frames through the accounting (the first of a run is
    // untimed), stopping at -1; stdout captured. The result of the last call.
    int account(int calls, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        int result = 0;
        for (int i = 0; i < calls && result == 0; ++i)
            result = accountFrame(ClientSize.clientWidth, ClientSize.clientHeight);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return result;
    }
    // The status going in and the one coming back can differ: a run that its duration ended comes
    // in with -1 and leaves with 0. The summary and any complaints arrive in err.
    int finish(int status, std::string* err) {
        testing::internal::CaptureStderr();
        const int result = finishRun(status);
        *err = testing::internal::GetCapturedStderr();
        return result;
    }
    // A file that cannot be opened reads as an empty string, so tests that need the file look for
    // text in it or check that it is not empty.
    static std::string read(const std::string& path) {
        FILE* file = fopen(path.c_str(), "rb");
        if (!file)
            return "";
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        fclose(file);
        return text;
    }
    std::string directory, resultsPath, frameLogPath;
};

TEST_F(RunResultsTest, PeriodsKeepTheReportedFiguresAndTheSpreadAcrossThem) {
    // Just under a second, so that rounding cannot push a report one frame late: ten frames of 0.1
    // s pass 0.99 and nine do not, and the same holds for 20 of 0.05 s and 40 of 0.025 s.
    RunSettings.reportInterval = 0.99;
    LongOptions.summary = 1;
    // Three periods of one second: 10, 20 and 40 frames/sec.
    std::vector<double> intervals;
    for (int i = 0; i < 10; ++i) intervals.push_back(0.1);
    for (int i = 0; i < 20; ++i) intervals.push_back(0.05);
    for (int i = 0; i < 40; ++i) intervals.push_back(0.025);
    scriptFrames(intervals, 0.001);
    start();
    std::string out;
    // 71 calls: the untimed first frame, then 10 + 20 + 40 timed ones.
    EXPECT_EQ(account(71, &out), 0);
    EXPECT_EQ(out,
              "10.000000 frames/sec - 0.100000 Mpixels/sec\n"
              "20.000000 frames/sec - 0.200000 Mpixels/sec\n"
              "40.000000 frames/sec - 0.400000 Mpixels/sec\n");
    ASSERT_EQ(RunResults.periodCount, 3);
    const PeriodResult& second = RunResults.periods[1];
    EXPECT_EQ(second.frames, 20u);
    EXPECT_NEAR(second.start, 1.0 + 10 * 0.001, 1e-9) << "the gaps count in the start offset";
    EXPECT_NEAR(second.figures.p50, 0.05, 0.05 * 0.001);
    EXPECT_NEAR(second.figures.maximum, 0.05, 1e-9);

    RunSummary summary;
    computeRunSummary(&summary);
    EXPECT_EQ(summary.measured.frames, 70u);
    // Frames over timed seconds, the gaps left out. As the three periods are equally long, the
    // mean of their rates, 70 / 3, comes out the same.
    EXPECT_NEAR(summary.framesPerSecond, 70 / 3.0, 1e-9);
    EXPECT_EQ(summary.spread.periods, 3);
    EXPECT_NEAR(summary.spread.median, 20.0, 1e-9);
    EXPECT_NEAR(summary.spread.mean, 70 / 3.0, 1e-9);
    EXPECT_NEAR(summary.spread.standardDeviation,
                sqrt(((10 - 70 / 3.0) * (10 - 70 / 3.0) + (20 - 70 / 3.0) * (20 - 70 / 3.0) +
                      (40 - 70 / 3.0) * (40 - 70 / 3.0)) /
                     2),
                1e-6);
    // The 99th-percentile frame (rank 70 of 70) is one of the 0.1 s frames.
    EXPECT_NEAR(summary.measured.onePercentLowFromPercentile, 10.0, 0.01);

    std::string err;
    EXPECT_EQ(finish(0, &err), 0);
    EXPECT_NE(err.find("Run summary: 70 timed frames in 3.000000 s; ended by a quit"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("per-period frames/sec over 3 periods: median 20.000000, mean 23.333333"),
              std::string::npos)
        << err;
}

// Each period records the client area its frames drew; the summary counts
// the periods that drew another than the window opened with, or several.
TEST_F(RunResultsTest, EachPeriodRecordsTheSizeItDrewAndTheSummaryWhereItIsNotTheOneAskedFor) {
    RunSettings.reportInterval = 0.99;
    LongOptions.summary = 1;
    LongOptions.resultsPath = resultsPath.c_str();
    scriptFrames(std::vector<double>(40, 0.1));  // four periods of ten frames
    start();
    noteWindowOpened(WindowHandles.deviceContext, ClientSize.clientWidth,
                     ClientSize.clientHeight);  // at 100 x 100
    // The first call of a run times nothing, so the first period takes 11 calls and the later ones
    // ten each.
    account(1 + 10);
    ClientSize = {64, 32};  // within the second period
    account(5);
    ClientSize = {100, 100};  // back in the third, for its whole
    account(5);
    account(10);
    ClientSize = {64, 32};  // for the whole fourth
    account(10);
    ASSERT_EQ(RunResults.periodCount, 4);
    // The second period drew five frames at 64 x 32 and five at 100 x 100. It keeps the size it
    // ended with, and only its flag tells of the change; with the fourth period it makes the 2 of
    // 4 below.
    struct {
        int width, height, resizedDuring;
    } expected[] = {{100, 100, 0}, {100, 100, 1}, {100, 100, 0}, {64, 32, 0}};
    for (int i = 0; i < 4; ++i) {
        const PeriodResult& period = RunResults.periods[i];
        EXPECT_EQ(period.drawnWidth, expected[i].width) << "period " << i + 1;
        EXPECT_EQ(period.drawnHeight, expected[i].height) << "period " << i + 1;
        EXPECT_EQ(period.resizedDuring, expected[i].resizedDuring) << "period " << i + 1;
    }
    std::string err;
    finish(0, &err);
    EXPECT_NE(err.find("  drawn at another size than the 100 x 100 client area asked for: 2 of 4 "
                       "periods (period 4: 64 x 32)\n"),
              std::string::npos)
        << err;
    const std::string document = read(resultsPath);
    EXPECT_NE(document.find("\"drawnSize\": {\"width\": 100, \"height\": 100, \"resizedDuring\": "
                            "true}"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("\"periodsDrawnAtAnotherSize\": 2,"), std::string::npos) << document;
}

// The last period, cut short by the frame limit, leaves the spread only
// when other periods are there to make it; alone, it is the spread.
TEST_F(RunResultsTest, AShortLastPeriodLeavesTheSpreadOnlyBesideOthers) {
    struct ShortCase {
        int maxFrames;
        int periods;  // reported
        int spreadPeriods;
        int shortLastLeftOut;
    };
    const ShortCase cases[] = {
        {25, 3, 2, 1},  // 10 + 10 frames of 0.1 s, then 6 in a short last period
        {5, 1, 1, 0},   // the 6 frames of the one period there is
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "-f " << c.maxFrames);
        restoreResultsDefaults();
        restoreRunRecords();
        ClientSize = {100, 100};
        RunSettings.reportInterval = 0.99;
        // The run ends on the first timed frame past the limit, so a limit of 25 gives 26 timed
        // frames and a limit of 5 gives 6.
        RunSettings.maxFrames = c.maxFrames;
        LongOptions.summary = 1;
        // New readings are appended to the script, so those of the case before must go first or
        // this one would be timed with them.
        seams::controls.counterScript.clear();
        seams::record = seams::Record();
        scriptFrames(std::vector<double>(c.maxFrames + 1, 0.1));
        start();
        // One untimed call and maxFrames + 1 timed ones; the last of them reports the end with -1.
        EXPECT_EQ(account(c.maxFrames + 2), -1);
        EXPECT_EQ(RunResults.periodCount, c.periods);
        RunSummary summary;
        computeRunSummary(&summary);
        EXPECT_EQ(summary.spread.periods, c.spreadPeriods);
        EXPECT_EQ(summary.shortLastPeriodLeftOut, c.shortLastLeftOut);
    }
}

TEST_F(RunResultsTest, WarmupLeavesItsFramesOutOfTheFiguresButNotOutOfTheReports) {
    RunSettings.reportInterval = 0.99;
    LongOptions.summary = 1;
    LongOptions.warmupSeconds = 1.0;
    // Frames of 0.25 s: four start before 1 s (at 0, 0.25, 0.5, 0.75) and
    // are the warm-up; then 0.5 s frames.
    scriptFrames({0.25, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5, 0.5});
    start();
    std::string out;
    // Nine calls for eight timed frames: four of warm-up and two periods of two frames.
    account(9, &out);
    EXPECT_EQ(out,
              "4.000000 frames/sec - 0.040000 Mpixels/sec\n"
              "2.000000 frames/sec - 0.020000 Mpixels/sec\n"
              "2.000000 frames/sec - 0.020000 Mpixels/sec\n")
        << "the warm-up period is reported as always";
    ASSERT_EQ(RunResults.periodCount, 3);
    EXPECT_EQ(RunResults.periods[0].warmupFrames, 4u);
    EXPECT_EQ(RunResults.periods[1].warmupFrames, 0u);
    RunSummary summary;
    computeRunSummary(&summary);
    EXPECT_EQ(summary.warmupFrames, 4u);
    EXPECT_EQ(summary.warmupSeconds, 1.0);
    // The four 0.5 s frames take 2 s, which gives the 2 frames/sec below. With the warm-up counted
    // it would be 8 frames in 3 s, about 2.67.
    EXPECT_EQ(summary.measured.frames, 4u);
    EXPECT_EQ(summary.measured.minimum, 0.5);
    EXPECT_EQ(summary.framesPerSecond, 2.0);
    // Of the three periods reported, the first is all warm-up and is left out of the spread, but
    // counted in warmupPeriods.
    EXPECT_EQ(summary.spread.periods, 2);
    EXPECT_EQ(summary.warmupPeriods, 1);
}

TEST_F(RunResultsTest, DurationEndsOnTheFrameThatReachesItWithALastReportAndStatus0) {
    struct Case {
        double duration;
        int maxFrames;
        int timedFrames;  // the frame that stops the run
        const char* lastReport;
        int status;
        RunEnd end;
    };
    // A limit of 0 frames means none. With a duration of 0.9 s the third frame reaches only 0.75
    // s, so the fourth ends the run; a limit of 2 ends it on the third frame, the first one past
    // it.
    const Case cases[] = {
        // 0.25 s frames: the 4th brings the timed seconds to exactly 1.0.
        {1.0, 0, 4, "4.000000 frames/sec - 0.040000 Mpixels/sec\n", 0, RunEnd::duration},
        {0.9, 0, 4, "4.000000 frames/sec - 0.040000 Mpixels/sec\n", 0, RunEnd::duration},
        {0.1, 0, 1, "4.000000 frames/sec - 0.040000 Mpixels/sec\n", 0, RunEnd::duration},
        // The frame limit comes first, or on the same frame: its status stays.
        {10.0, 2, 3, "4.000000 frames/sec - 0.040000 Mpixels/sec\n", -1, RunEnd::frameLimit},
        {1.0, 3, 4, "4.000000 frames/sec - 0.040000 Mpixels/sec\n", -1, RunEnd::frameLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "--duration=" << c.duration << " -f " << c.maxFrames);
        restoreRunRecords();
        restoreLongOptionDefaults();
        restoreResultsDefaults();
        seams::reset();
        // The clock is set up again after the reset of the seams, which would otherwise undo what
        // SetUp arranged.
        seams::controls.clockInjected = true;
        seams::controls.frequency = 1000000;
        ClientSize = {100, 100};
        // Far longer than any case, so no ordinary report falls due and the one line printed is
        // the report made at the end.
        RunSettings.reportInterval = 1000.0;
        RunSettings.maxFrames = c.maxFrames;
        LongOptions.durationSeconds = c.duration;
        scriptFrames(std::vector<double>(10, 0.25));
        start();
        std::string out;
        // Both kinds of end stop the loop with -1; only finishRun tells them apart, giving 0 for a
        // duration and keeping -1 for the frame limit.
        EXPECT_EQ(account(11, &out), -1);
        EXPECT_EQ(BenchmarkCounters.totalFrames, c.timedFrames);
        EXPECT_EQ(out, c.lastReport);
        std::string err;
        EXPECT_EQ(finish(-1, &err), c.status);
        EXPECT_EQ(RunResults.end, c.end);
    }
}

TEST_F(RunResultsTest, APeriodShorterThanOneFrameReportsEveryFrameWithItsOwnFigures) {
    RunSettings.reportInterval = 0.01;
    LongOptions.summary = 1;
    scriptFrames({0.02, 0.04, 0.08});
    start();
    account(4);
    ASSERT_EQ(RunResults.periodCount, 3);
    for (int i = 0; i < 3; ++i) {
        const FrameTimeFigures& figures = RunResults.periods[i].figures;
        // Doubles with each period, 0.02, 0.04 and 0.08 s, matching the script. A frame carried
        // over into the next period would show in its minimum.
        const double interval = 0.02 * (1 << i);
        EXPECT_NEAR(figures.minimum, interval, 1e-9);
        EXPECT_EQ(figures.p50, figures.minimum) << "one frame: every figure is exact";
        EXPECT_EQ(figures.maximum, figures.minimum);
    }
}

TEST_F(RunResultsTest, PeriodsBeyondTheTableCountInTheWholeRunOnly) {
    RunSettings.reportInterval = 0.0005;  // every frame of 1 ms is a period
    LongOptions.summary = 1;
    // Five periods more than the table holds; they must still count in the whole run's figures.
    const int frames = kPeriodCapacity + 5;
    scriptFrames(std::vector<double>(frames, 0.001));
    start();
    account(frames + 1);
    EXPECT_EQ(RunResults.periodCount, kPeriodCapacity);
    // What does not fit is counted, not silently dropped, and the summary passes the count on.
    EXPECT_EQ(RunResults.periodsNotKept, 5u);
    RunSummary summary;
    computeRunSummary(&summary);
    EXPECT_EQ(summary.measured.frames, (uint64_t)frames);
    EXPECT_EQ(summary.spread.periods, kPeriodCapacity);
    std::string err;
    finish(0, &err);
    // The table's size is spelled out in this text, so a change of kPeriodCapacity has to be made
    // here as well.
    EXPECT_NE(err.find("periods after the first 16384 not counted across periods: 5"),
              std::string::npos)
        << err;
}

TEST_F(RunResultsTest, ZeroLengthFramesOfTheTickCountGiveInfinitiesAndNeverNaN) {
    // No performance counter, and a tick count that does not move.
    seams::controls.frequency = 0;
    seams::controls.tickScript = {5000};
    RunSettings.maxFrames = 3;
    LongOptions.summary = 1;
    LongOptions.resultsPath = resultsPath.c_str();
    start();
    noteWindowOpened(WindowHandles.deviceContext, ClientSize.clientWidth, ClientSize.clientHeight);
    std::string out;
    // A limit of 3 ends the run on the fourth timed frame, long before the ten calls are used up;
    // the report then divides four frames by zero seconds.
    EXPECT_EQ(account(10, &out), -1);
    EXPECT_EQ(out, "inf frames/sec - inf Mpixels/sec\n");
    std::string err;
    EXPECT_EQ(finish(-1, &err), -1);
    EXPECT_EQ(err.find("nan"), std::string::npos) << err;
    EXPECT_NE(err.find("measured: 4 frames in 0.000000 s: inf frames/sec"), std::string::npos)
        << err;
    const std::string document = read(resultsPath);
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(document.find("nan"), std::string::npos);
    EXPECT_EQ(document.find(": inf"), std::string::npos) << "JSON has no infinities: null";
    EXPECT_NE(document.find("\"framesPerSecond\": null"), std::string::npos);
    // The infinite rate is kept out of the spread, where a deviation would need infinity minus
    // infinity, which is NaN.
    EXPECT_NE(document.find("\"infinitePeriodsLeftOut\": 1"), std::string::npos);
}

TEST_F(RunResultsTest, OneTimedFrameAndAQuitBeforeAnyReport) {
    LongOptions.summary = 1;
    LongOptions.resultsPath = resultsPath.c_str();
    scriptFrames({0.03});
    start();
    noteWindowOpened(WindowHandles.deviceContext, ClientSize.clientWidth, ClientSize.clientHeight);
    // One untimed and one timed frame. 0.03 s does not reach the report interval, so the frame
    // belongs to no period and has to appear as unreported.
    account(2);
    std::string err;
    EXPECT_EQ(finish(0, &err), 0);
    EXPECT_NE(err.find("Run summary: 1 timed frames in 0.030000 s; ended by a quit"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("frame time (ms): min 30.0000  p50 30.0000"), std::string::npos) << err;
    EXPECT_NE(err.find("timed after the last report: 1 frames in 0.030000 s"), std::string::npos)
        << err;
    const std::string document = read(resultsPath);
    EXPECT_NE(document.find("\"periods\": [],"), std::string::npos) << document;
    EXPECT_NE(document.find("\"unreported\": {\"frames\": 1, \"seconds\": 0.03"), std::string::npos)
        << document;
    EXPECT_NE(document.find("\"end\": {\"how\": \"quit\", \"exitStatus\": 0}"), std::string::npos);
}

TEST_F(RunResultsTest, FrameLogHoldsEveryFrameBeyondItsBufferInOrder) {
    RunSettings.reportInterval = 1e9;  // one period: the buffer fills long before a report
    LongOptions.frameLogPath = frameLogPath.c_str();
    // More frames than the buffer holds, so it must be written out during the run, without losing
    // or repeating a line at the seam.
    const int frames = kFrameLogCapacity + 1000;
    scriptFrames(std::vector<double>(frames, 0.001), 0.0005);
    start();
    // The two halves are written so that they add up to frames even when it is odd; the extra 1 is
    // the untimed first call.
    account(1 + frames / 2);
    ClientSize = {64, 32};  // a resize halfway
    account(frames - frames / 2);
    std::string err;
    finish(0, &err);
    EXPECT_EQ(err, "");
    const std::string log = read(frameLogPath);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), (size_t)frames + 1) << "header and every timed frame";
    EXPECT_EQ(lines[0], "frame,start_s,interval_s,warmup,client_width,client_height");
    EXPECT_EQ(lines[1], "1,0.000000000,0.001000000,0,100,100");
    // The second frame starts after the first one's 1 ms and its gap of 0.5 ms, at 0.0015 s. Its
    // size is unchanged, so both columns stay empty.
    EXPECT_EQ(lines[2], "2,0.001500000,0.001000000,0,,");
    int sized = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].compare(0, std::to_string(i).size() + 1, std::to_string(i) + ","), 0)
            << lines[i];
        // A line without a size ends in the comma before its empty last column; one with a size
        // ends in a digit.
        if (lines[i].back() != ',')
            ++sized;
    }
    EXPECT_EQ(sized, 2) << "the size on the first line and where it changed";
}

// The frame log names the client size on its first line and wherever
// either side changed since the line that last named it.
TEST(FrameLogTest, TheSizeIsWrittenWhereEitherSideChanged) {
    const std::string path = testing::TempDir() + "frame_log_sizes.csv";
    static FrameLog log;
    char reason[256];
    OutputFile output;
    // The path is prepared first, and the log is then opened on the output this yields. Either
    // step can fail, and says why in reason.
    ASSERT_TRUE(prepareOutputFile(&output, path.c_str(), reason, sizeof reason)) << reason;
    ASSERT_TRUE(openFrameLog(&log, output, FrameLogFormat::csv, reason, sizeof reason)) << reason;
    struct SizeRow {
        int width;
        int height;
        const char* sizeColumns;  // as the line ends
    };
    // Each row is compared with the size last written. A check of only one side would miss either
    // the row that changes the height alone or the one that changes the width alone.
    const SizeRow rows[] = {
        {100, 100, ",100,100"},                        // the first line
        {100, 100, ",,"},       {100, 80, ",100,80"},  // the height alone
        {100, 80, ",,"},        {90, 80, ",90,80"},    // the width alone
        {70, 60, ",70,60"},                            // both
        {70, 60, ",,"},
    };
    for (const SizeRow& row : rows) addFrameLogEntry(&log, 0.0, 0.001, row.width, row.height, 0);
    // The file is read only after closing, since entries may wait in the log's buffer until then.
    ASSERT_TRUE(closeFrameLog(&log, reason, sizeof reason)) << reason;
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[256];
    ASSERT_NE(fgets(line, sizeof line, file), nullptr);  // the header
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        ASSERT_NE(fgets(line, sizeof line, file), nullptr);
        std::string text(line);
        ASSERT_FALSE(text.empty());
        text.pop_back();  // the line break
        const std::string end = row.sizeColumns;
        ASSERT_GE(text.size(), end.size());
        // Only the end of the line is compared, so the times before it do not matter. Two commas
        // at the end mean that both size columns are empty.
        EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    }
    fclose(file);
    remove(path.c_str());
}

}  // namespace
