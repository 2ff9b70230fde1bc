/*
 * Writes the whole run as one JSON object: who ran it and where, the settings, the periods, the
 * summary, the checks and how it ended. writeResultsFile opens the output, calls the section
 * writers in a fixed order and commits, drawing on the shared records RunResults, RunSettings and
 * LongOptions and on a summary worked out beforehand. Braces and commas are written by hand: each
 * section writer here ends with a comma and relies on the closing "end" member to go without one.
 * Figures that were not measured are written as null, so a reader can tell them from a real zero.
 */
#include "results/results_file.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/host_info.h"
#include "platform/whole_file.h"
#include "results/breakdown_report.h"
#include "results/presentation_report.h"
#include "results/validation_result.h"
#include "state/long_options.h"
#include "state/program_state.h"
#include "state/scene_constants.h"
#include "text/json_text.h"

namespace {

// Floating-point figures go through this call; the fprintf formats in this file carry only
// integers and strings.
void writeNumber(FILE* file, double value) {
    writeJsonNumber(file, value);
}

// The value is evaluated by the caller even when known is false, so it has to be an expression
// that can be computed in either case.
void writeNumberIf(FILE* file, bool known, double value) {
    if (known) {
        writeNumber(file, value);
    } else {
        fputs("null", file);
    }
}

// Takes seconds, as the records hold them: 0.0167 becomes 16.7.
void writeMilliseconds(FILE* file, double seconds) {
    writeNumber(file, seconds * 1000.0);
}

// Bare JSON words, to be printed with an unquoted %s; quotes around them would turn the booleans
// into strings.
const char* flag(int value) {
    return value ? "true" : "false";
}

// A low in both conventions, or null when no frame was measured.
void writeLow(FILE* file, bool known, double fromPercentile, double slowestMean) {
    // One flag covers both conventions, since they are drawn from the same frames; the result is
    // either a full object or null, never half of one.
    if (!known) {
        fputs("null", file);
        return;
    }
    fputs("{\"fromPercentile\": ", file);
    writeNumber(file, fromPercentile);
    fputs(", \"slowestMean\": ", file);
    writeNumber(file, slowestMean);
    fputs("}", file);
}

// Writes a complete object without a trailing comma, shared by the periods and the summary so that
// both list the same percentiles. It does not test for an empty set of frames; writeSummary does
// that before calling it.
void writeFrameTimes(FILE* file, const FrameTimeFigures& figures) {
    fputs("{\"min\": ", file);
    writeMilliseconds(file, figures.minimum);
    fputs(", \"p50\": ", file);
    writeMilliseconds(file, figures.p50);
    fputs(", \"p90\": ", file);
    writeMilliseconds(file, figures.p90);
    fputs(", \"p99\": ", file);
    writeMilliseconds(file, figures.p99);
    fputs(", \"p99.9\": ", file);
    writeMilliseconds(file, figures.p999);
    fputs(", \"max\": ", file);
    writeMilliseconds(file, figures.maximum);
    fputs("}", file);
}

// Host names, model names and environment values can hold quotes or backslashes, so they go
// through writeJsonString and not through a plain %s.
void writeHost(FILE* file, const RunDescription& description) {
    const HostDescription& host = description.host;
    fputs("  \"host\": {\n    \"name\": ", file);
    writeJsonString(file, host.name);
    fputs(",\n    \"operatingSystem\": ", file);
    writeJsonString(file, host.operatingSystem);
    fputs(",\n    \"kernel\": ", file);
    writeJsonString(file, host.kernel);
    fputs(",\n    \"architecture\": ", file);
    writeJsonString(file, host.architecture);
    fputs(",\n    \"cpuModel\": ", file);
    writeJsonString(file, host.cpuModel);
    fprintf(file, ",\n    \"logicalCores\": %d,\n    \"environment\": {", host.logicalCores);
    // Empty before the first variable and a comma from then on, so no variables at all gives a
    // plain {}.
    const char* separator = "";
    for (int i = 0; i < description.variableCount; ++i) {
        fputs(separator, file);
        writeJsonString(file, description.variables[i].name);
        fputs(": ", file);
        writeJsonString(file, description.variables[i].value);
        separator = ", ";
    }
    fputs("}\n  },\n", file);
}

// Adds three neighbouring members besides the window system: the swap interval, the GL strings and
// the pixel format. They describe what the run got, while writeSettings records what was asked
// for.
void writeRendering(FILE* file, const RunDescription& description) {
    const PlatformDescription& platform = description.platform;
    fputs("  \"windowSystem\": {\"name\": ", file);
    writeJsonString(file, platform.windowSystem);
    fputs(", \"connection\": ", file);
    writeJsonString(file, platform.connection);
    fputs("},\n", file);
    // The requested interval and whether it was set are kept apart, because a request may be
    // refused and frame rates then mean something else.
    fprintf(file, "  \"swapInterval\": {\"requested\": %d, \"set\": %s, \"how\": ",
            platform.swapIntervalRequested, flag(platform.swapIntervalSet));
    writeJsonString(file, platform.swapControl);
    fputs("},\n  \"gl\": {\"vendor\": ", file);
    writeJsonString(file, description.glVendor);
    fputs(", \"renderer\": ", file);
    writeJsonString(file, description.glRenderer);
    fputs(", \"version\": ", file);
    writeJsonString(file, description.glVersion);
    fputs("},\n", file);
    const PixelFormatGranted& format = description.pixelFormat;
    // The order of the arguments has to match the names in the format string; the bit counts are
    // all plain integers, so the compiler cannot notice two that are swapped.
    fprintf(file,
            "  \"pixelFormat\": {\"index\": %d, \"colorBits\": %d, \"redBits\": %d, "
            "\"greenBits\": %d, \"blueBits\": %d, \"alphaBits\": %d, \"depthBits\": %d, "
            "\"stencilBits\": %d, \"accumBits\": %d, \"doubleBuffer\": %s, \"stereo\": %s},\n",
            format.index, format.colorBits, format.redBits, format.greenBits, format.blueBits,
            format.alphaBits, format.depthBits, format.stencilBits, format.accumBits,
            flag(format.doubleBuffer), flag(format.stereo));
}

// A null pointer stands for no path and becomes JSON null, not an empty string.
void writePathOrNull(FILE* file, const char* path) {
    if (path) {
        writeJsonString(file, path);
    } else {
        fputs("null", file);
    }
}

// Writes three top-level members: the arguments, the settings and the pixel count. The settings
// object is opened here and closed by the last long fprintf, so a new setting has to go between
// the two.
void writeSettings(FILE* file) {
    const RunResultsRecord& results = RunResults;
    fputs("  \"arguments\": [", file);
    // Starts at 1 to leave out the program name, which is why the separator tests i > 1 and not i
    // > 0.
    for (int i = 1; i < results.argc; ++i) {
        fputs(i > 1 ? ", " : "", file);
        writeJsonString(file, results.argv[i]);
    }
    fputs("],\n  \"settings\": {\n", file);
    fputs("    \"reportInterval\": ", file);
    writeNumber(file, RunSettings.reportInterval);
    // Casting the first factor makes the whole product 64 bits wide: 100000 slices by 100000
    // stacks is 10000000000 even before the spheres, far beyond a 32-bit int. The drawn count runs
    // both figures through slicesDrawn first, so it can differ from the asked one.
    fprintf(file,
            ",\n    \"maxFrames\": %d,\n    \"sphereSlices\": %d,\n    \"sphereStacks\": %d,\n"
            "    \"polygons\": %lld,\n    \"polygonsDrawn\": %lld,\n",
            RunSettings.maxFrames, RunSettings.sphereSlices, RunSettings.sphereStacks,
            (long long)RunSettings.sphereSlices * RunSettings.sphereStacks * kSphereCount,
            (long long)slicesDrawn(RunSettings.sphereSlices) *
                slicesDrawn(RunSettings.sphereStacks) * kSphereCount);
    // Four of these flags come from the settings, but fullScreen is taken from the run's results.
    fprintf(file,
            "    \"stereo\": %s,\n    \"immediateMode\": %s,\n    \"interactiveMode\": %s,\n"
            "    \"lowColorMode\": %s,\n    \"fullScreen\": %s,\n",
            flag(RunSettings.stereoMode), flag(RunSettings.immediateMode),
            flag(RunSettings.interactiveMode), flag(RunSettings.lowColorMode),
            flag(results.fullScreen));
    // Sizes as they were when the window opened; a later resize shows up in the drawnSize of the
    // periods.
    fprintf(file,
            "    \"windowSize\": {\"width\": %d, \"height\": %d},\n"
            "    \"clientSize\": {\"width\": %d, \"height\": %d},\n",
            results.outerWidth, results.outerHeight, results.clientWidthAtOpen,
            results.clientHeightAtOpen);
    // A width of 0 means that no client size was asked for. The member is still written, as null,
    // so the set of names stays the same from run to run.
    if (LongOptions.clientSize.width > 0) {
        fprintf(file, "    \"clientSizeRequested\": {\"width\": %d, \"height\": %d},\n",
                LongOptions.clientSize.width, LongOptions.clientSize.height);
    } else {
        fputs("    \"clientSizeRequested\": null,\n", file);
    }
    fputs("    \"warmupSeconds\": ", file);
    writeNumber(file, LongOptions.warmupSeconds);
    fputs(",\n    \"durationSeconds\": ", file);
    // A duration of 0 stands for no limit, and a literal 0 in the file could be taken for a run of
    // no length.
    if (LongOptions.durationSeconds > 0.0) {
        writeNumber(file, LongOptions.durationSeconds);
    } else {
        fputs("null", file);
    }
    fprintf(file, ",\n    \"summary\": %s,\n    \"resultsFile\": ", flag(LongOptions.summary));
    writePathOrNull(file, LongOptions.resultsPath);
    fputs(",\n    \"frameLogFile\": ", file);
    writePathOrNull(file, LongOptions.frameLogPath);
    fprintf(file, ",\n    \"frameLogFormat\": \"%s\"",
            frameLogFormatName(LongOptions.frameLogFormat));
    // Closes the settings object as well. The swapInterval in here is the option's value alone;
    // the top-level member of the same name also tells whether it was set and how.
    fprintf(file,
            ",\n    \"swapInterval\": %d,\n    \"frameEnd\": \"%s\",\n"
            "    \"windowSystem\": \"%s\",\n    \"device\": %d,\n    \"frameMarker\": %s,\n"
            "    \"breakdown\": %s,\n    \"validate\": %s,\n    \"presentation\": %s,\n"
            "    \"countPixels\": %s\n  },\n",
            LongOptions.swapInterval, frameEndName(LongOptions.frameEnd),
            windowSystemChoiceName(LongOptions.windowSystem), LongOptions.device,
            flag(LongOptions.frameMarker), flag(LongOptions.breakdown),
            flag(LongOptions.validate), flag(LongOptions.presentation),
            flag(LongOptions.countPixels));
    // Null when the pixels were not counted, so that a counted total of 0 remains distinguishable.
    if (results.pixelsCounted) {
        fprintf(file, "  \"pixelsDrawn\": %llu,\n", (unsigned long long)results.pixelsDrawn);
    } else {
        fputs("  \"pixelsDrawn\": null,\n", file);
    }
}

// Writes the array of kept periods, then two members that go with it: how many periods were not
// kept and the clock reading behind the start times. The index in the file counts from 1, while
// the calls that take a period's number count from 0.
void writePeriods(FILE* file) {
    const RunResultsRecord& results = RunResults;
    fputs("  \"periods\": [", file);
    for (int i = 0; i < results.periodCount; ++i) {
        const PeriodResult& period = results.periods[i];
        // The comma goes before every period but the first, so the last one has none after it.
        fprintf(file, "%s\n    {\"index\": %d, \"start\": ", i ? "," : "", i + 1);
        writeNumber(file, period.start);
        fprintf(file, ", \"frames\": %u, \"seconds\": ", period.frames);
        writeNumber(file, period.seconds);
        // The same doubles the report line prints.
        fputs(", \"framesPerSecond\": ", file);
        // Frames over seconds, taken from the stored totals and not from a rounded rate: 120
        // frames in 2 s give 60.
        writeNumber(file, (double)period.frames / period.seconds);
        fputs(", \"megapixelsPerSecond\": ", file);
        writeNumber(file, period.megapixels / period.seconds);
        // One warm-up frame is enough to flag the period: 1 of 300 already gives true, and
        // warmupFrames tells how many there were.
        fprintf(file, ", \"warmup\": %s, \"warmupFrames\": %u, \"frameTimeMs\": ",
                flag(period.warmupFrames > 0), period.warmupFrames);
        writeFrameTimes(file, period.figures);
        fputs(", \"outsideFramesMs\": {\"sum\": ", file);
        // Time between frames that is in no frame's interval, given as a sum and as the longest
        // single gap, both turned into milliseconds.
        writeNumber(file, period.outsideSeconds * 1000.0);
        fputs(", \"max\": ", file);
        writeNumber(file, period.longestOutside * 1000.0);
        fputs("}", file);
        fprintf(file, ", \"drawnSize\": {\"width\": %d, \"height\": %d, \"resizedDuring\": %s}",
                period.drawnWidth, period.drawnHeight, flag(period.resizedDuring));
        // Nothing is written between the drawn size and these calls, so whatever they add has to
        // begin with its own comma; the presentation part does, and adds nothing at all when it is
        // off.
        writePeriodBreakdownJson(file, i);
        writePeriodPresentationJson(file, i);
        fputs("}", file);
    }
    // Without periods the bracket closes at once and gives [], with no line break inside.
    fprintf(file, "%s],\n  \"periodsNotListed\": %llu,\n", results.periodCount ? "\n  " : "",
            (unsigned long long)results.periodsNotKept);
    // The clock reading the frame log's start_s count from, so that other
    // programs on the same clock (the observer's frame log) can be joined.
    fputs("  \"timingOriginSeconds\": ", file);
    // Null when no frame was timed, since there is then no start to count from.
    writeNumberIf(file, results.timedFrames > 0, results.timingOrigin);
    fputs(",\n", file);
}

// Keeps three sets of frames apart: the timed ones, those of the warm-up, and the measured ones on
// which the rates, frame times and lows rest. The totals come first so that a reader can see how
// much of the run the figures cover.
void writeSummary(FILE* file, const RunSummary& summary) {
    const FrameTimeFigures& measured = summary.measured;
    fprintf(file, "  \"summary\": {\n    \"timedFrames\": %llu,\n    \"timedSeconds\": ",
            (unsigned long long)summary.timedFrames);
    writeNumber(file, summary.timedSeconds);
    fprintf(file, ",\n    \"warmupFrames\": %llu,\n    \"warmupSeconds\": ",
            (unsigned long long)summary.warmupFrames);
    writeNumber(file, summary.warmupSeconds);
    fprintf(file,
            ",\n    \"frames\": %llu,\n    \"seconds\": ", (unsigned long long)measured.frames);
    writeNumber(file, measured.seconds);
    // Zero measured frames would leave rates and percentiles without meaning, so this one test
    // turns those figures, and both lows, into null.
    const bool any = measured.frames > 0;
    fputs(",\n    \"framesPerSecond\": ", file);
    writeNumberIf(file, any, summary.framesPerSecond);
    fputs(",\n    \"megapixelsPerSecond\": ", file);
    writeNumberIf(file, any, summary.megapixelsPerSecond);
    fputs(",\n    \"frameTimeMs\": ", file);
    if (any) {
        writeFrameTimes(file, measured);
    } else {
        fputs("null", file);
    }
    fputs(",\n    \"onePercentLow\": ", file);
    // The two values are easy to swap: writeLow takes the percentile convention first and the mean
    // of the slowest frames second.
    writeLow(file, any, measured.onePercentLowFromPercentile, measured.onePercentLowSlowestMean);
    fputs(",\n    \"pointOnePercentLow\": ", file);
    writeLow(file, any, measured.pointOnePercentLowFromPercentile,
             measured.pointOnePercentLowSlowestMean);
    const PeriodSpread& spread = summary.spread;
    fprintf(file, ",\n    \"periodFramesPerSecond\": {\"periods\": %d, \"mean\": ", spread.periods);
    // One period is enough for a mean and a median, but a sample deviation divides by n - 1 and
    // needs two. With a single period the mean and median are written, and the deviation, the
    // coefficient of variation and the confidence interval are null.
    const bool some = spread.periods > 0;
    const bool several = spread.periods > 1;
    writeNumberIf(file, some, spread.mean);
    fputs(", \"median\": ", file);
    writeNumberIf(file, some, spread.median);
    fputs(", \"standardDeviation\": ", file);
    writeNumberIf(file, several, spread.standardDeviation);
    fputs(", \"coefficientOfVariation\": ", file);
    writeNumberIf(file, several, spread.coefficientOfVariation);
    fputs(", \"confidence95\": ", file);
    // Written as a pair, low end first, or as null; an interval without one of its ends cannot
    // occur.
    if (several) {
        fputs("[", file);
        writeNumber(file, spread.confidenceLow);
        fputs(", ", file);
        writeNumber(file, spread.confidenceHigh);
        fputs("]", file);
    } else {
        fputs("null", file);
    }
    // Tells which periods were left out of the spread, so its period count can be reconciled with
    // the array above. This also closes the periodFramesPerSecond object.
    fprintf(file,
            ", \"warmupPeriodsLeftOut\": %d, \"infinitePeriodsLeftOut\": %d, "
            "\"shortLastPeriodLeftOut\": %s},\n",
            summary.warmupPeriods, summary.infinitePeriods, flag(summary.shortLastPeriodLeftOut));
    // The next member follows directly, so anything written here has to end with a comma of its
    // own.
    writeSummaryBreakdownJson(file, &summary);
    fprintf(file, "    \"periodsDrawnAtAnotherSize\": %d,\n", summary.periodsDrawnAtAnotherSize);
    // The last member of the summary: frames and seconds that no report line covered. It has no
    // comma after it, so new members belong above.
    fprintf(file, "    \"unreported\": {\"frames\": %u, \"seconds\": ", summary.unreportedFrames);
    writeNumber(file, summary.unreportedSeconds);
    fputs("}\n  },\n", file);
}

// --validate's outcome; null when no picture was checked.
void writeValidation(FILE* file) {
    // checked is tested before passed, because a run without a check would otherwise look like a
    // failed one.
    const ValidationResultRecord& validation = ValidationResult;
    fputs("  \"validation\": ", file);
    if (!validation.checked) {
        fputs("null,\n", file);
        return;
    }
    fprintf(file,
            "{\"passed\": %s, \"animationStep\": %d, \"sphereCentres\": %d, "
            "\"backgroundPixels\": %d, \"textCells\": %d, \"failedChecks\": %d, \"reason\": ",
            flag(validation.passed), validation.animationStep, validation.sphereCentres,
            validation.backgroundPixels, validation.textCells, validation.failedChecks);
    // The reason is text only for a failure; after a pass it is null, whatever the record holds.
    if (validation.passed) {
        fputs("null", file);
    } else {
        writeJsonString(file, validation.reason);
    }
    fputs("},\n", file);
}

}  // namespace

// Summary must point to figures already worked out, and the run's end, exit status and
// presentation figures have to be final, since they are only read here. The order of the calls is
// the order of the members in the file. Returns false when the output cannot be opened or
// committed, with reason handed on to the call that failed.
bool writeResultsFile(OutputFile* output, const RunSummary* summary, char* reason,
                      size_t reasonSize) {
    const RunResultsRecord& results = RunResults;
    // Nothing has been written at this point, so there is nothing to commit and the function just
    // returns.
    if (!openOutputFile(output, reason, reasonSize)) {
        return false;
    }
    FILE* file = output->file;
    const RunDescription& description = results.description;
    // Opens the top-level object. The schema name and version come first, so a reader can decide
    // how to treat the rest before reaching it.
    fprintf(file,
            "{\n  \"schema\": \"orbitarium-results\",\n  \"schemaVersion\": %d,\n"
            "  \"program\": {\"name\": \"orbitarium\", \"version\": ",
            kResultsSchemaVersion);
    writeJsonString(file, description.programVersion);
    fputs("},\n  \"startedUtc\": ", file);
    writeJsonString(file, description.startedUtc);
    fputs(",\n  \"endedUtc\": ", file);
    writeJsonString(file, results.endedUtc);
    fputs(",\n", file);
    writeHost(file, description);
    // Stands between two sections that rely on commas, so it has to leave the text ready for the
    // next member.
    writeMachineJson(file);
    writeRendering(file, description);
    writeSettings(file);
    writePeriods(file);
    writeSummary(file, *summary);
    writeValidation(file);
    writePresentationJson(file);
    // The last member closes the object, and it is the one without a comma after it. Text cut off
    // before this point lacks the final brace and does not parse as JSON.
    fprintf(file, "  \"end\": {\"how\": \"%s\", \"exitStatus\": %d}\n}\n", runEndName(results.end),
            results.exitStatus);
    // The section writers return nothing, so the outcome of the whole file is the one the commit
    // reports.
    return commitOutputFile(output, reason, reasonSize);
}
