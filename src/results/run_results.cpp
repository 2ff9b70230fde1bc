#include "results/run_results.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "gl/timer_queries.h"
#include "platform/host_info.h"
#include "platform/whole_file.h"
#include "results/breakdown_results.h"
#include "results/results_file.h"
#include "results/presentation_results.h"
#include "results/run_summary.h"
#include "results/validation_result.h"
#include "state/long_options.h"
#include "state/program_state.h"
#include "text/terminal_text.h"

RunResultsRecord RunResults;

namespace {

// The path as the user gave it, its control characters escaped.
void reportCannotWrite(const char* what, const char* path, const char* reason) {
    char shown[4096];
    fprintf(stderr, "orbitarium: cannot write the %s to '%s': %s\n", what,
            terminalText(path, shown, sizeof shown), reason);
}

[[noreturn]] void cannotWrite(const char* what, const char* path, const char* reason) {
    reportCannotWrite(what, path, reason);
    exit(kBadOptionStatus);
}

// Finds where the results go and checks that they can be written there;
// leaves nothing behind.
void checkResultsPath(const char* path) {
    char reason[256];
    if (!prepareOutputFile(&RunResults.resultsFile, path, reason, sizeof reason)) {
        cannotWrite("results", path, reason);
    }
}

// The results and the log each take their place at the end: two names for
// one file are refused, whichever of them exists yet. A pipe is opened once
// only, so that its reader never sees an end before the log.
void openFrameLogBesideResults(const char* path) {
    char reason[256];
    OutputFile prepared;
    if (!prepareOutputFile(&prepared, path, reason, sizeof reason)) {
        cannotWrite("frame log", path, reason);
    }
    if (LongOptions.resultsPath && !RunResults.resultsFile.direct && !prepared.direct &&
        sameOutputTarget(&prepared, &RunResults.resultsFile)) {
        fprintf(stderr, "orbitarium: --results and --frame-log name the same file '%s'\n",
                LongOptions.resultsPath);
        exit(kBadOptionStatus);
    }
    if (!openFrameLog(&RunResults.frameLog, prepared, LongOptions.frameLogFormat, reason,
                      sizeof reason, LongOptions.breakdown != 0, LongOptions.presentation != 0)) {
        cannotWrite("frame log", path, reason);
    }
}

// A run that nothing stopped ended from outside or by a failed message loop.
RunEnd endOf(int status) {
    if (RunResults.endNoted) {
        return RunResults.end;
    }
    return status != -1 ? RunEnd::quit : RunEnd::messageLoopFailure;
}

}  // namespace

void startResults(int argc, char** argv) {
    RunResults.argc = argc;
    RunResults.argv = argv;
    RunResults.collecting =
        LongOptions.summary || LongOptions.resultsPath || LongOptions.frameLogPath;
    RunResults.outerWidth = WindowRequest.outerWidth;
    RunResults.outerHeight = WindowRequest.outerHeight;
    RunResults.fullScreen = (WindowRequest.windowStyle & WS_POPUP) != 0;
    if (!RunResults.collecting) {
        return;
    }
    describeRunStart(&RunResults.description);
    startBreakdown();
    if (LongOptions.resultsPath) {
        checkResultsPath(LongOptions.resultsPath);
    }
    if (LongOptions.frameLogPath) {
        openFrameLogBesideResults(LongOptions.frameLogPath);
    }
    // Every page of the fixed memory is touched now, so that none is first
    // touched during the run.
    memset(RunResults.periods, 0, sizeof RunResults.periods);
    memset(&RunResults.periodHistogram, 0, sizeof RunResults.periodHistogram);
    memset(&RunResults.runHistogram, 0, sizeof RunResults.runHistogram);
    clearHistogram(&RunResults.periodHistogram);
    clearHistogram(&RunResults.runHistogram);
}

void noteWindowOpened(HDC deviceContext, int clientWidth, int clientHeight) {
    RunResults.clientWidthAtOpen = clientWidth;
    RunResults.clientHeightAtOpen = clientHeight;
    startPresentation();
    const bool mangoHudLog = RunResults.frameLog.file != nullptr &&
                             RunResults.frameLog.format == FrameLogFormat::mangohud;
    if (LongOptions.resultsPath || mangoHudLog) {
        describeRendering(&RunResults.description, deviceContext);
    }
    if (mangoHudLog) {
        const RunDescription& description = RunResults.description;
        FrameLogSystem system;
        system.operatingSystem = description.host.operatingSystem;
        system.cpu = description.host.cpuModel;
        system.gpu = description.glRenderer;
        system.memoryKilobytes = description.host.memoryKilobytes;
        system.kernel = description.host.kernel;
        system.driver = description.glVersion;
        writeFrameLogHeader(&RunResults.frameLog, system);
    }
}

int recordTimedFrame(double start, double interval, double megapixels, int clientWidth,
                     int clientHeight) {
    RunResultsRecord& results = RunResults;
    if (results.timedFrames == 0) {
        results.timingOrigin = start;
    }
    // A frame belongs to the warm-up when it starts before the warm-up's
    // seconds are timed: the frames up to the one that reaches them.
    const int warmup = results.timedSeconds < LongOptions.warmupSeconds;
    results.timedFrames += 1;
    results.timedSeconds += interval;
    if (LongOptions.durationSeconds > 0.0 && results.timedSeconds >= LongOptions.durationSeconds) {
        results.durationReached = 1;
    }
    if (!results.collecting) {
        return results.durationReached;
    }
    if (results.timedFrames == 1) {
        sampleBreakdownStart();
    }
    // Added up as the benchmark adds up its period, in the same order.
    results.unreportedFrames += 1;
    results.unreportedSeconds += interval;
    const int width = clientWidth;
    const int height = clientHeight;
    if (results.periodHistogram.frames == 0) {
        results.periodStart = start - results.timingOrigin;
        results.periodResized = 0;
    } else if (width != results.periodDrawnWidth || height != results.periodDrawnHeight) {
        results.periodResized = 1;
    }
    if (results.timedFrames > 1) {
        // Time since the last frame ended belongs to that frame's period:
        // the report that closed it, its frame-log write, among others.
        const double outside = start > results.lastFrameEnd ? start - results.lastFrameEnd : 0.0;
        const bool afterReport = results.periodHistogram.frames == 0;
        if (afterReport && results.periodsNotKept == 0 && results.periodCount > 0) {
            PeriodResult& last = results.periods[results.periodCount - 1];
            last.outsideSeconds += outside;
            if (outside > last.longestOutside) {
                last.longestOutside = outside;
            }
        } else if (!afterReport) {
            results.periodOutside += outside;
            if (outside > results.periodLongestOutside) {
                results.periodLongestOutside = outside;
            }
        }
    }
    results.lastFrameEnd = start + interval;
    results.periodDrawnWidth = width;
    results.periodDrawnHeight = height;
    addFrameTime(&results.periodHistogram, interval);
    if (warmup) {
        results.warmupFrames += 1;
        results.warmupSeconds += interval;
        results.periodWarmupFrames += 1;
    } else {
        addFrameTime(&results.runHistogram, interval);
        results.runMegapixels += megapixels;
    }
    addFrameLogEntry(&results.frameLog, start - results.timingOrigin, interval, width, height,
                     warmup);
    return results.durationReached;
}

void recordReport(const PeriodTotals& totals) {
    RunResultsRecord& results = RunResults;
    if (!results.collecting) {
        return;
    }
    if (results.periodCount < kPeriodCapacity) {
        PeriodResult& period = results.periods[results.periodCount++];
        period.start = results.periodStart;
        period.seconds = totals.seconds;
        period.megapixels = totals.megapixels;
        period.frames = totals.frames;
        period.warmupFrames = results.periodWarmupFrames;
        period.outsideSeconds = results.periodOutside;
        period.longestOutside = results.periodLongestOutside;
        period.drawnWidth = results.periodDrawnWidth;
        period.drawnHeight = results.periodDrawnHeight;
        period.resizedDuring = results.periodResized;
        computeFrameTimeFigures(&results.periodHistogram, &period.figures);
        noteBreakdownReport(results.periodCount - 1);
        notePresentationReport(results.periodCount - 1, totals.seconds, totals.frames);
    } else {
        results.periodsNotKept += 1;
        noteBreakdownReport(-1);
        notePresentationReport(-1, totals.seconds, totals.frames);
    }
    clearHistogram(&results.periodHistogram);
    results.periodWarmupFrames = 0;
    results.unreportedFrames = 0;
    results.unreportedSeconds = 0.0;
    results.periodOutside = 0.0;
    results.periodLongestOutside = 0.0;
    // The last frames wait for their GPU times and their presentation, which
    // come some frames later.
    const int gpuFrames = BreakdownResults.active ? kGpuTimerSlots : 0;
    const int presentedFrames = PresentationResults.active ? kPresentationFramesKept : 0;
    writeFrameLog(&results.frameLog, gpuFrames > presentedFrames ? gpuFrames : presentedFrames);
}

void noteRunEnd(RunEnd end) {
    if (!RunResults.endNoted) {
        RunResults.endNoted = 1;
        RunResults.end = end;
    }
}

void noteFramesOver(int status) {
    if (RunResults.collecting) {
        sampleBreakdownEnd();
    }
    // The window system as the run ends: a compositor may have changed the
    // window's decorations since it opened. A failed loop (a lost server)
    // keeps the description of what the run drew on.
    if (RunResults.description.renderingDescribed && endOf(status) != RunEnd::messageLoopFailure) {
        describePlatform(&RunResults.description.platform);
    }
}

int finishRun(int status) {
    RunResultsRecord& results = RunResults;
    results.end = endOf(status);
    results.exitStatus = results.end == RunEnd::duration ? 0 : status;
    const bool complete = results.end == RunEnd::duration || results.end == RunEnd::frameLimit ||
                          results.end == RunEnd::quit;
    results.exitStatus = statusAfterValidation(results.exitStatus, complete);
    if (!results.collecting) {
        return results.exitStatus;
    }
    formatUtcNow(results.endedUtc, sizeof results.endedUtc);
    finishBreakdown();
    finishPresentation(results.timedSeconds, results.timedFrames);
    RunSummary summary;
    computeRunSummary(&summary);
    // A file that was asked for and could not be written makes the run a
    // failure, as lost standard output does; the summary comes last, so that
    // it shows the status the process ends with.
    char reason[512];
    if (!closeFrameLog(&results.frameLog, reason, sizeof reason)) {
        reportCannotWrite("frame log", LongOptions.frameLogPath, reason);
        results.exitStatus = -1;
    }
    if (LongOptions.resultsPath) {
        if (!writeResultsFile(&results.resultsFile, &summary, reason, sizeof reason)) {
            reportCannotWrite("results", LongOptions.resultsPath, reason);
            results.exitStatus = -1;
        }
    }
    if (LongOptions.summary) {
        writeRunSummary(stderr, &summary);
    }
    return results.exitStatus;
}

void restoreResultsDefaults() {
    discardFrameLog(&RunResults.frameLog);
    discardOutputFile(&RunResults.resultsFile);
    memset(&RunResults, 0, sizeof RunResults);
    restoreBreakdownDefaults();
    restoreValidationDefaults();
    restorePresentationDefaults();
    clearHistogram(&RunResults.periodHistogram);
    clearHistogram(&RunResults.runHistogram);
}
