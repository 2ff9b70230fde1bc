// Whole runs in-process, from the command line to the teardown: how the
// set-up failures and the frame limit end a run through the message loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "frame/benchmark.h"
#include "results/run_results.h"
#include "scene/scene_state.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/program_state.h"
#include "window/window.h"

using scene_test::GlTest;

namespace {

// What one in-process run leaves behind: the value programMain returned and the text it wrote to
// each stream, captured separately.
struct RunResult {
    int status;
    std::string out, err;
};

class WholeRun : public GlTest {
protected:
    // Takes the arguments by value, so the strings are writable and outlive the call to
    // programMain, which gets pointers into them. The first element stands for the program name,
    // as in a real argv.
    RunResult run(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        // The loop variable must be a reference: a copy would die at the end of each pass and
        // leave its pointer dangling.
        for (std::string& a : arguments) argv.push_back(&a[0]);
        // argv[argc] is a null pointer by convention. It is not counted, since argc comes from
        // arguments.size().
        argv.push_back(nullptr);
        // Both captures have to start before programMain and be fetched after it. GoogleTest
        // allows one capture per stream at a time, so an early return between the two would break
        // the next run.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RunResult result;
        result.status = programMain((int)arguments.size(), argv.data());
        result.out = testing::internal::GetCapturedStdout();
        result.err = testing::internal::GetCapturedStderr();
        return result;
    }
    static bool endsWith(const std::string& text, const std::string& end) {
        // The size test must come first: the sizes are unsigned, so a text shorter than the ending
        // would wrap the subtraction and make compare throw.
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    static int countLines(const std::string& text, const std::string& part) {
        int count = 0;
        // Counts occurrences rather than lines, so the part should appear at most once per line.
        // The search resumes one character after each hit, so overlapping matches count too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
    // The error comes after the second swap, at a report: with every timed
    // frame ending a period, and with the first one reaching the duration (out
    // of memory stands over the duration's status 0).
    void expectOutOfMemoryAtTheSecondReport(const RunResult& r) {
        // A run stopped by its frame limit also returns -1, so the status alone proves little; the
        // error text, the swap count and RunResults.end tell the two apart.
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(
            endsWith(r.err, "\nERROR: OpenGL ran out of memory while drawing (GL_OUT_OF_MEMORY)\n"))
            << r.err;
        EXPECT_EQ(seams::record.swapCalls, 2);
        EXPECT_EQ(SceneResources.sphereQuadric, nullptr) << "released on the way out";
        EXPECT_EQ(RunResults.end, RunEnd::outOfMemory);
    }
};

TEST_F(WholeRun, NoQuadricEndsTheRunWithMinusOneBeforeAnyFrame) {
    seams::controls.quadricFails = true;
    const RunResult r = run({"orbitarium", "-w", "200x150"});
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(endsWith(r.err, "\nERROR in line 204:\nCould not allocate GLU quadric object\n"))
        << r.err;
    // Compares the whole output, so a report line or any other extra text fails the test.
    EXPECT_EQ(r.out, "Window dimensions: 200 x 150\n");
    EXPECT_EQ(seams::record.swapCalls, 0);
    EXPECT_EQ(WindowHandles.window, nullptr) << "torn down";
    EXPECT_EQ(WindowHandles.renderingContext, nullptr);
}

TEST_F(WholeRun, FrameLimitDrawsNPlusTwoFramesAndReportsOnce) {
    const RunResult r = run({"orbitarium", "-w", "200x150", "-p", "500", "-f", "3"});
    EXPECT_EQ(r.status, -1);
    // Limit 3 gives 3 + 2 = 5 swaps.
    EXPECT_EQ(seams::record.swapCalls, 5);
    EXPECT_EQ(countLines(r.out, " frames/sec - "), 1) << r.out;
    EXPECT_TRUE(endsWith(r.out, " Mpixels/sec\n")) << r.out;
    // One less than the swaps: 3 + 1 = 4, so one swapped frame is left out of this total.
    EXPECT_EQ(BenchmarkCounters.totalFrames, 4);
    EXPECT_EQ(SceneResources.sphereQuadric, nullptr);
    EXPECT_EQ(r.err.find("WARNING"), std::string::npos);
}

TEST_F(WholeRun, FailedFontListsOnlyWarnAndTheRunReachesItsFrameLimit) {
    seams::controls.fontFails = true;
    seams::controls.fontErrorCode = ERROR_NOT_ENOUGH_MEMORY;
    const RunResult r = run({"orbitarium", "-w", "200x150", "-p", "500", "-f", "1", "-l"});
    EXPECT_EQ(r.status, -1);
    // The trailing spaces are part of the match: the warning must go on to an indented second
    // line, and must appear once.
    EXPECT_EQ(countLines(r.err, "WARNING: Cannot create font display lists\n         "), 1)
        << r.err;
    // Limit 1 plus 2: the run went on to its normal end despite the warning.
    EXPECT_EQ(seams::record.swapCalls, 3);
    EXPECT_EQ(countLines(r.out, " frames/sec - "), 1) << r.out;
}

// GL_OUT_OF_MEMORY ends the run with -1 and a report instead of measuring a
// scene that OpenGL could not hold: seen once the sphere is compiled (before
// any frame), and at each report.
TEST_F(WholeRun, OutOfMemoryForTheSphereEndsTheRunBeforeAnyFrame) {
    // Zero swaps means the error is already there before the first frame.
    seams::controls.outOfMemoryAfterSwaps = 0;
    const RunResult r = run({"orbitarium", "-w", "200x150", "-p", "500", "-f", "50"});
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(endsWith(
        r.err, "\nERROR: OpenGL ran out of memory compiling the sphere (GL_OUT_OF_MEMORY)\n"))
        << r.err;
    EXPECT_EQ(seams::record.swapCalls, 0);
    EXPECT_EQ(r.out, "Window dimensions: 200 x 150\nNumber of frames to render: 50\n");
    EXPECT_EQ(WindowHandles.window, nullptr) << "torn down";
    // Tells this end apart from outOfMemory, which the runs that fail at a report record.
    EXPECT_EQ(RunResults.end, RunEnd::sceneSetupFailure);
}

TEST_F(WholeRun, OutOfMemoryAtAReportEndsTheRun) {
    seams::controls.outOfMemoryAfterSwaps = 2;
    // The limit of 50 would take 52 swaps, so it cannot be what ends this run after two.
    const RunResult r =
        run({"orbitarium", "-w", "200x150", "-p", "500", "-f", "50", "-bt", "1e-9"});
    expectOutOfMemoryAtTheSecondReport(r);
    EXPECT_EQ(countLines(r.out, " frames/sec - "), 1) << r.out;
}

TEST_F(WholeRun, OutOfMemoryAtTheDurationsReportEndsTheRunWithMinusOne) {
    seams::controls.outOfMemoryAfterSwaps = 2;
    // Without -bt, the tiny duration brings on the report.
    const RunResult r =
        run({"orbitarium", "-w", "200x150", "-p", "500", "-f", "50", "--duration=1e-9"});
    expectOutOfMemoryAtTheSecondReport(r);
    EXPECT_EQ(countLines(r.out, " frames/sec - "), 1) << r.out;
}

}  // namespace
