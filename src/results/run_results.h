// The results extension: a few calls at the start and at the end, the
// frame cycle's calls of frame_results.h, and the one record they fill. Per frame it only records
// into fixed memory; every period's figures are taken at report time, and the summary block, the
// results file and the last of the frame log are written when the run ends.
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "platform/whole_file.h"
#include "results/frame_histogram.h"
#include "results/frame_log.h"
#include "results/frame_results.h"
#include "results/run_description.h"

// Periods kept for the results file and the spread across periods (at the
// default report period, nine hours); later ones count in the whole-run
// figures only.
constexpr int kPeriodCapacity = 16384;

struct PeriodResult {
    double start;  // seconds since timing started, at the start of its first frame
    double seconds;
    double megapixels;
    uint32_t frames;
    uint32_t warmupFrames;
    FrameTimeFigures figures;
    // Time in no frame's interval, after each of its frames up to the next
    // one: the accounting, the report that closes it, the frame log's writes.
    double outsideSeconds;
    double longestOutside;
    int drawnWidth;  // the client area its last frame drew
    int drawnHeight;
    int resizedDuring;  // an earlier frame of the period drew another size
};

struct RunResultsRecord {
    int collecting;  // statistics wanted: --summary, --results or --frame-log
    int argc;
    char** argv;
    RunDescription description;
    OutputFile resultsFile;  // where --results goes
    int outerWidth;          // the window asked for, after the option scan
    int outerHeight;
    int fullScreen;
    int clientWidthAtOpen;
    int clientHeightAtOpen;
    // --count-pixels: the samples the first frame's scene wrote, overdraw
    // included; pixelsCounted 0 when not asked for or not countable.
    int pixelsCounted;
    uint64_t pixelsDrawn;

    // The whole run, warm-up included.
    double timingOrigin;  // clock reading at the start of the first timed frame
    uint64_t timedFrames;
    double timedSeconds;
    int durationReached;  // timedSeconds reached --duration
    // The warm-up: every frame that starts before --warmup seconds were timed.
    uint64_t warmupFrames;
    double warmupSeconds;

    // The period being timed.
    double periodStart;
    uint32_t periodWarmupFrames;
    double lastFrameEnd;  // clock reading at the end of the last timed frame
    double periodOutside;
    double periodLongestOutside;
    int periodDrawnWidth;  // the client area of the period's last frame
    int periodDrawnHeight;
    int periodResized;  // the period's frames drew more than one size
    FrameHistogram periodHistogram;  // all frames of the period
    FrameHistogram runHistogram;     // the frames after the warm-up
    double runMegapixels;            // after the warm-up
    // Timed since the last report: what the summary calls unreported.
    uint32_t unreportedFrames;
    double unreportedSeconds;

    int periodCount;
    uint64_t periodsNotKept;
    PeriodResult periods[kPeriodCapacity];

    FrameLog frameLog;

    int endNoted;  // the end was noted where the run stopped (noteRunEnd)
    RunEnd end;
    int exitStatus;
    char endedUtc[32];
};

extern RunResultsRecord RunResults;

// After the option scan, before the window: takes the start time and the
// host, creates the frame log and checks that the results file can be
// written. An unwritable file ends the process with status 2 and the
// system's reason.
void startResults(int argc, char** argv);
// Right after the window and its rendering context are up: its device
// context and client area.
void noteWindowOpened(HDC deviceContext, int clientWidth, int clientHeight);
// The message loop has ended with status, the window is still up: the
// machine's and the threads' end readings, so that the teardown counts in
// no figure, and the window system as it is at the end.
void noteFramesOver(int status);
// The run is over with the message loop's status: writes the summary
// block, the results file and the rest of the frame log, and returns the
// exit status (0 for a run that reached --duration).
int finishRun(int status);

void restoreResultsDefaults();
