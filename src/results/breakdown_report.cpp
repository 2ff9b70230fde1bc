/*
 * Turns the recorded figures of a run into a verdict and reliability warnings, and writes them as
 * text for a reader and as JSON. computeBreakdownSummary must run first: it fills the RunSummary
 * that the two summary writers read, while other data comes straight from the global records
 * BreakdownResults and TimerQueries. Times are held in seconds and turned into milliseconds on
 * output. What was not measured is left out or explained in the text; the JSON usually has null
 * there, or passes NAN to writeJsonNumber. GPU parts count only while gpuMeasured holds, which the
 * writers test for themselves.
 */
#include "results/breakdown_report.h"

#include <math.h>
#include <string.h>

#include "gl/timer_queries.h"
#include "text/json_text.h"
#include "results/breakdown_results.h"
#include "state/long_options.h"

namespace {

// Indexed by frame part, like kFramePartNames and the parts array, so the order here must match
// theirs.
const char* const kPartTitles[kFramePartCount] = {"CPU busy", "swap", "frame end", "GPU busy",
                                                  "GPU latency"};

double milliseconds(double seconds) {
    return seconds * 1000.0;
}

// A thread's name as it may reach a terminal: printable ASCII only.
void printableName(const char* name, char* text, size_t size) {
    size_t i = 0;
    for (; name[i] && i + 1 < size; ++i) {
        const unsigned char c = (unsigned char)name[i];
        text[i] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    text[i] = '\0';
}

// A thread's name without its trailing number: threads numbered alike
// (llvmpipe-0, llvmpipe-1, ...; "thread 1234" on Windows) form one group.
size_t groupLength(const char* name) {
    // "llvmpipe-12" has 11 characters, two of them trailing digits, so its group is the first 9,
    // "llvmpipe-". A name made up of digits alone keeps its full length; otherwise such threads
    // would share an empty group name.
    const size_t length = strlen(name);
    size_t digits = length;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
        --digits;
    }
    return digits == 0 ? length : digits;
}

// The other threads by group, busiest first as the system lists them:
// " (llvmpipe-* x15 1.64, orbitar:disk$0 0.01)".
void writeThreadGroups(FILE* stream, const BreakdownResultsRecord& breakdown, double wall) {
    // The list comes from the snapshot at the end of the run, so a thread that had ended before
    // then does not appear. wall must be above 0, as it divides the CPU seconds.
    const ThreadSet& threads = breakdown.endThreads;
    bool done[kThreadCapacity] = {};
    int listed = 0;
    for (int i = 0; i < threads.count; ++i) {
        if (done[i] || threads.threads[i].programThread) {
            continue;
        }
        const char* name = threads.threads[i].name;
        const size_t length = groupLength(name);
        double seconds = 0.0;
        int members = 0;
        // Gathers the group of thread i, itself included, and marks each member as done so that
        // the outer loop passes over it later. Group length and prefix must both match; "worker"
        // and "worker2" both give "worker" and so fall together.
        for (int j = i; j < threads.count; ++j) {
            const char* other = threads.threads[j].name;
            if (!done[j] && !threads.threads[j].programThread && groupLength(other) == length &&
                strncmp(other, name, length) == 0) {
                done[j] = true;
                seconds += threadSecondsSince(breakdown.startThreads, threads.threads[j]);
                ++members;
            }
        }
        // Below half a hundredth of a core the figure would print as 0.00. For example, 0.08 s
        // over a wall time of 20 s is 0.004 cores and is left out.
        if (seconds / wall < 0.005) {
            continue;
        }
        char text[kThreadNameSize];
        printableName(name, text, sizeof text);
        if (members > 1) {
            // Cuts the number off the first member's name, so the star stands for the numbers. A
            // thread alone in its group keeps its full name.
            text[length < sizeof text ? length : sizeof text - 1] = '\0';
            fprintf(stream, "%s%s* x%d %.2f", listed ? ", " : " (", text, members, seconds / wall);
        } else {
            fprintf(stream, "%s%s %.2f", listed ? ", " : " (", text, seconds / wall);
        }
        ++listed;
    }
    // The opening bracket comes with the first group listed, so with none listed nothing is
    // printed at all.
    fputs(listed ? ")" : "", stream);
}

// Only in a window, and only when an interval above 0 was asked for or 0
// could not be set, can the swap wait for vertical blank or a compositor.
bool swapMayWait() {
    const RunDescription& description = RunResults.description;
    // Without a description of the rendering there is no platform record to judge by.
    if (!description.renderingDescribed) {
        return false;
    }
    const PlatformDescription& platform = description.platform;
    // An interval of 0 that could not be set still counts as a possible wait, because the driver's
    // own setting may then apply. With "Win32", a request of 0 and swapIntervalSet 1, the answer
    // is false.
    return strcmp(platform.windowSystem, "offscreen") != 0 &&
           (platform.swapIntervalRequested > 0 || !platform.swapIntervalSet);
}

// Tells whether GPU times could be taken, not whether results arrived; the number of frames in the
// part shows that.
bool gpuMeasured() {
    return BreakdownResults.active && gpuNotMeasuredReason() == nullptr;
}

void writePartJson(FILE* file, const PartFigures& part) {
    // Without frames the mean and percentiles have no meaning. The JSON writers below also set
    // frames to 0 on purpose to get null here.
    if (part.frames == 0) {
        fputs("null", file);
        return;
    }
    fprintf(file, "{\"frames\": %llu, \"mean\": ", (unsigned long long)part.frames);
    writeJsonNumber(file, milliseconds(part.mean));
    fputs(", \"p50\": ", file);
    writeJsonNumber(file, milliseconds(part.p50));
    fputs(", \"p90\": ", file);
    writeJsonNumber(file, milliseconds(part.p90));
    fputs(", \"p99\": ", file);
    writeJsonNumber(file, milliseconds(part.p99));
    fputs(", \"max\": ", file);
    writeJsonNumber(file, milliseconds(part.maximum));
    fputs("}", file);
}

void writePartsJson(FILE* file, const BreakdownFigures& figures) {
    fputs("{", file);
    for (int i = 0; i < kFramePartCount; ++i) {
        fprintf(file, "%s\"%s\": ", i ? ", " : "", kFramePartNames[i]);
        writePartJson(file, figures.parts[i]);
    }
    fputs("}", file);
}

void writeCpuUseJson(FILE* file, const CpuUse& use) {
    // Gives null for the whole object when the use is unknown. If just the other processes are
    // unknown, the object is written and NAN stands in for that one figure.
    if (!use.known) {
        fputs("null", file);
        return;
    }
    fputs("{\"process\": ", file);
    writeJsonNumber(file, use.processCores);
    fputs(", \"programThread\": ", file);
    writeJsonNumber(file, use.programThreadCores);
    fputs(", \"otherThreads\": ", file);
    writeJsonNumber(file, use.otherThreadsCores);
    fputs(", \"otherProcesses\": ", file);
    writeJsonNumber(file, use.otherProcessesKnown ? use.otherProcessesCores : NAN);
    fputs("}", file);
}

void writeLoadJson(FILE* file, const MachineSample& sample) {
    // Where the system has no load average, as on Windows, loadKnown stays 0 from the memset in
    // sampleMachine.
    if (!sample.loadKnown) {
        fputs("null", file);
        return;
    }
    fputs("[", file);
    for (int i = 0; i < 3; ++i) {
        fputs(i ? ", " : "", file);
        writeJsonNumber(file, sample.loadAverage[i]);
    }
    fputs("]", file);
}

void writeStringOrNull(FILE* file, const char* text) {
    // A cleared description holds empty strings for what the platform did not fill in, so empty
    // and missing text are both written as null.
    if (text && text[0]) {
        writeJsonString(file, text);
    } else {
        fputs("null", file);
    }
}

}  // namespace

// Returns nullptr when the GPU can be measured, otherwise a string literal that the caller must
// not free. The order of the tests matters: until the look-up has been made, the other fields of
// TimerQueries say nothing.
const char* gpuNotMeasuredReason() {
    if (!TimerQueries.lookedUp) {
        return "no rendering context was timed";
    }
    if (TimerQueries.support == TimerQuerySupport::none) {
        return "no timer queries (neither GL_ARB_timer_query nor GL_EXT_timer_query)";
    }
    if (TimerQueries.timeNothing) {
        return "llvmpipe: its timer queries time nothing of the drawing, which its rasteriser "
               "threads do (see the thread split), so none is issued";
    }
    return nullptr;
}

void computeBreakdownSummary(RunSummary* summary) {
    const BreakdownResultsRecord& breakdown = BreakdownResults;
    VerdictInputs& inputs = summary->verdictInputs;
    // Fields that are not reached below stay 0. An interval of 0 makes writeBreakdownSummary leave
    // out its verdict line and so avoids a division by zero.
    memset(&inputs, 0, sizeof inputs);
    inputs.periods = summary->spread.periods;
    inputs.periodCv = summary->spread.coefficientOfVariation;
    const CpuUse& cpu = breakdown.runCpu;
    // Steal and the load of other processes count as known together, and only when both flags are
    // set.
    inputs.machineKnown = cpu.known && cpu.otherProcessesKnown;
    inputs.stealShare = cpu.stealShare;
    inputs.otherProcessesCores = cpu.otherProcessesCores;
    inputs.coresCounted = cpu.coresCounted;
    // Done before the return below, because the warnings rest on period spread, steal and other
    // load, which do not need the breakdown of frames.
    summary->unreliable = unreliableReasons(inputs);
    // Stands for a run without a breakdown; writeSummaryBreakdownJson writes it as null.
    summary->verdict = Verdict::notKnown;
    if (!breakdown.active) {
        return;
    }
    // Must come before the means are read through parts, which points into the summary it fills.
    computeBreakdownFigures(&breakdown.run, &summary->parts);
    const PartFigures* parts = summary->parts.parts;
    if (summary->measured.frames > 0) {
        // The mean time per frame: 10 s over 2000 frames gives 0.005 s, the base for the shares
        // printed later.
        inputs.interval = summary->measured.seconds / (double)summary->measured.frames;
    }
    inputs.cpuBusy = parts[kCpuBusy].mean;
    inputs.swap = parts[kSwap].mean;
    inputs.frameEnd = parts[kFrameEnd].mean;
    // Timer queries may be usable and still have given no result, so at least one timed frame is
    // required too.
    inputs.gpuMeasured = gpuMeasured() && parts[kGpuBusy].frames > 0;
    inputs.gpuBusy = parts[kGpuBusy].mean;
    inputs.softwareRenderer = TimerQueries.softwareRenderer;
    inputs.cpuKnown = cpu.known;
    inputs.processCores = cpu.processCores;
    // Added to the evidence before the verdict is decided, since decideVerdict sees nothing but
    // inputs.
    inputs.swapMayWait = swapMayWait();
    summary->verdict = decideVerdict(inputs);
}

void writeBreakdownSummary(FILE* stream, const RunSummary* summary) {
    const BreakdownResultsRecord& breakdown = BreakdownResults;
    const VerdictInputs& inputs = summary->verdictInputs;
    if (breakdown.active) {
        for (int i = 0; i < kFramePartCount; ++i) {
            const PartFigures& part = summary->parts.parts[i];
            // Both GPU parts are missing for the same reason, so it is printed once, in place of
            // GPU busy, and GPU latency is passed over silently.
            if ((i == kGpuBusy || i == kGpuLatency) && !gpuMeasured()) {
                if (i == kGpuBusy) {
                    fprintf(stream, "  GPU busy: not measured: %s\n", gpuNotMeasuredReason());
                }
                continue;
            }
            // Reached for a part that could be measured but has no frames, where figures of 0
            // would mislead.
            if (part.frames == 0) {
                fprintf(stream, "  %s: no results\n", kPartTitles[i]);
                continue;
            }
            fprintf(stream, "  %s (ms): mean %.4f  p50 %.4f  p90 %.4f  p99 %.4f  max %.4f\n",
                    kPartTitles[i], milliseconds(part.mean), milliseconds(part.p50),
                    milliseconds(part.p90), milliseconds(part.p99), milliseconds(part.maximum));
        }
        const CpuUse& cpu = breakdown.runCpu;
        if (cpu.known) {
            fprintf(stream,
                    "  CPU use (cores): process %.2f, program thread %.2f, other threads %.2f",
                    cpu.processCores, cpu.programThreadCores, cpu.otherThreadsCores);
            // Continues the line begun above with the groups that make up the other threads; the
            // line break follows after the other processes.
            writeThreadGroups(stream, breakdown, cpu.wallSeconds);
            if (cpu.otherProcessesKnown) {
                fprintf(stream, "; other processes %.2f of %d cores", cpu.otherProcessesCores,
                        cpu.coresCounted);
            }
            fputs("\n", stream);
        }
        // The shares divide by the interval, so it must be above 0. With a mean CPU busy of 3 ms
        // in an interval of 5 ms, 60 % is printed. The shares need not add up to 100, since the
        // GPU works alongside the CPU.
        if (inputs.interval > 0.0) {
            fprintf(stream,
                    "  verdict: %s (of the mean frame: CPU busy %.0f %%, swap %.0f %%, frame end "
                    "%.0f %%",
                    verdictName(summary->verdict), 100.0 * inputs.cpuBusy / inputs.interval,
                    100.0 * inputs.swap / inputs.interval,
                    100.0 * inputs.frameEnd / inputs.interval);
            if (inputs.gpuMeasured) {
                fprintf(stream, ", GPU busy %.0f %%", 100.0 * inputs.gpuBusy / inputs.interval);
            }
            const double work = workBesideCpuBusy(inputs);
            // A negative value means that the figure is not known, so nothing is printed; 0 is a
            // real result.
            if (work >= 0.0) {
                fprintf(stream, "; %.2f cores busy beside CPU busy", work);
            }
            if (inputs.swapMayWait) {
                fputs("; the swap may wait for vertical blank", stream);
            }
            fputs("; rule in " ORBITARIUM_DOC_DIR "/docs/results.md)\n", stream);
        }
    }
    // Stands outside the test for a breakdown, so the warning is printed without one as well. It
    // gives the figures that are known, not just those over a limit, and marks the latter with the
    // limit in brackets.
    if (summary->unreliable) {
        const int reasons = summary->unreliable;
        fprintf(stream, "  warning: the result may be unreliable:");
        // The first figure follows the colon after a space. Once the period spread is printed the
        // separator becomes a comma, so the line reads well with either group missing.
        const char* separator = " ";
        // A spread between periods needs at least two of them.
        if (inputs.periods >= 2) {
            fprintf(stream, "%speriod CV %.2f %%%s", separator, 100.0 * inputs.periodCv,
                    reasons & kSpreadTooWide ? " (above 5 %)" : "");
            separator = ", ";
        }
        if (inputs.machineKnown) {
            fprintf(stream, "%ssteal %.2f %%%s, other processes %.2f of %d cores%s", separator,
                    100.0 * inputs.stealShare, reasons & kStealTooHigh ? " (above 5 %)" : "",
                    inputs.otherProcessesCores, inputs.coresCounted,
                    reasons & kOtherLoadTooHigh ? " (above 25 %)" : "");
        }
        fputs("\n", stream);
    }
}

// Adds members to a JSON object the caller has already opened, hence the leading comma. Without a
// breakdown it writes nothing, so the keys are absent rather than null. index is not checked and
// must be that of a recorded period.
void writePeriodBreakdownJson(FILE* file, int index) {
    const BreakdownResultsRecord& breakdown = BreakdownResults;
    if (!breakdown.active) {
        return;
    }
    const PeriodBreakdown& period = breakdown.periods[index];
    // A copy, so that setting the GPU frames to 0 changes what is written and leaves the recorded
    // results as they are.
    BreakdownFigures figures = period.figures;
    if (!gpuMeasured()) {
        figures.parts[kGpuBusy].frames = 0;
        figures.parts[kGpuLatency].frames = 0;
    }
    fputs(", \"breakdownMs\": ", file);
    writePartsJson(file, figures);
    fputs(", \"cpuUseCores\": ", file);
    writeCpuUseJson(file, period.cpu);
}

void writeSummaryBreakdownJson(FILE* file, const RunSummary* summary) {
    const BreakdownResultsRecord& breakdown = BreakdownResults;
    // Written with or without a breakdown, like the warning in the text. Each part ends with a
    // comma and a line break, so the caller must write another member after this function.
    fputs("    \"reliability\": {\"unreliable\": ", file);
    fputs(summary->unreliable ? "true" : "false", file);
    fputs(", \"reasons\": [", file);
    const char* separator = "";
    // Pairs each bit of unreliable with its name in the JSON. A new reason needs an entry here, or
    // the result would say unreliable without naming it.
    const struct {
        int bit;
        const char* name;
    } reasons[] = {{kSpreadTooWide, "period-spread"},
                   {kStealTooHigh, "steal"},
                   {kOtherLoadTooHigh, "other-processes"}};
    for (const auto& reason : reasons) {
        if (summary->unreliable & reason.bit) {
            fprintf(file, "%s\"%s\"", separator, reason.name);
            separator = ", ";
        }
    }
    fputs("]},\n", file);
    // The same five keys are written as null, so a reader finds them whether or not there was a
    // breakdown.
    if (!breakdown.active) {
        fputs(
            "    \"breakdownMs\": null,\n    \"cpuUse\": null,\n    \"gpu\": null,\n"
            "    \"verdict\": null,\n    \"verdictEvidence\": null,\n",
            file);
        return;
    }
    // As in writePeriodBreakdownJson, a copy is changed so that unmeasured GPU parts become null.
    BreakdownFigures figures = summary->parts;
    if (!gpuMeasured()) {
        figures.parts[kGpuBusy].frames = 0;
        figures.parts[kGpuLatency].frames = 0;
    }
    fputs("    \"breakdownMs\": ", file);
    writePartsJson(file, figures);
    const CpuUse& cpu = breakdown.runCpu;
    fputs(",\n    \"cpuUse\": ", file);
    if (!cpu.known) {
        fputs("null", file);
    } else {
        fputs("{\"wallSeconds\": ", file);
        writeJsonNumber(file, cpu.wallSeconds);
        fputs(", \"cores\": ", file);
        writeCpuUseJson(file, cpu);
        fputs(", \"threads\": [", file);
        // Here the threads are listed one by one, the program thread and nearly idle ones
        // included, unlike the grouped line of writeThreadGroups. Names go through writeJsonString
        // unchanged by printableName.
        for (int i = 0; i < breakdown.endThreads.count; ++i) {
            const ThreadCpuTime& thread = breakdown.endThreads.threads[i];
            const double seconds = threadSecondsSince(breakdown.startThreads, thread);
            fputs(i ? ", " : "", file);
            fputs("{\"name\": ", file);
            writeJsonString(file, thread.name);
            fprintf(file, ", \"programThread\": %s, \"cpuSeconds\": ",
                    thread.programThread ? "true" : "false");
            writeJsonNumber(file, seconds);
            fputs(", \"cores\": ", file);
            // CPU seconds over wall seconds give cores: 0.5 s in a run of 10 s is 0.05.
            writeJsonNumber(file, seconds / cpu.wallSeconds);
            fputs("}", file);
        }
        fputs("]}", file);
    }
    const GpuTimingCountsRecord& counts = BreakdownResults.gpuCounts;
    // Both "measured" and "notMeasuredReason" come from this one pointer, so they cannot
    // contradict each other.
    const char* reason = gpuNotMeasuredReason();
    fputs(",\n    \"gpu\": {\"timerQueries\": ", file);
    // The counts and bits are written even if nothing was measured, to show how far the timing
    // got.
    writeStringOrNull(file, TimerQueries.extension);
    fprintf(file,
            ", \"timeElapsedBits\": %d, \"timestampBits\": %d, \"measured\": %s, "
            "\"notMeasuredReason\": ",
            TimerQueries.elapsedBits, TimerQueries.timestampBits, reason ? "false" : "true");
    writeStringOrNull(file, reason);
    fprintf(file,
            ", \"framesTimed\": %llu, \"resultsRead\": %llu, \"notReadyPolls\": %llu, "
            "\"ringFull\": %llu, \"givenUp\": %llu, \"firstDropped\": %llu, \"implausible\": %llu, "
            "\"pendingAtEnd\": %llu, \"queryCallsMsPerFrame\": ",
            (unsigned long long)counts.timed, (unsigned long long)counts.read,
            (unsigned long long)counts.notReady, (unsigned long long)counts.ringFull,
            (unsigned long long)counts.givenUp, (unsigned long long)counts.firstDropped,
            (unsigned long long)counts.implausible, (unsigned long long)counts.pendingAtEnd);
    // The time spent in query calls, spread over the frames timed: 20 ms for 1000 frames is 0.02
    // ms each. Without timed frames there is nothing to divide by.
    writeJsonNumber(
        file, counts.timed > 0 ? milliseconds(counts.callSeconds / (double)counts.timed) : NAN);
    // Only where some frames go untimed: what a query adds to its frame.
    fprintf(file, ", \"framesTimedOneIn\": %d, \"queriedFrameExtraMs\": ", TimerQueries.timedOneIn);
    // The mean time of frames with a query less that of frames without: 5.2 ms against 5.0 ms
    // gives 0.2 ms. Both kinds must have occurred, or one of the divisions would be by zero. Noise
    // can make the result negative.
    writeJsonNumber(file,
                    counts.queriedFrames > 0 && counts.unqueriedFrames > 0
                        ? milliseconds(counts.queriedSeconds / (double)counts.queriedFrames -
                                       counts.unqueriedSeconds / (double)counts.unqueriedFrames)
                        : NAN);
    fputs("},\n", file);
    fprintf(file, "    \"verdict\": ");
    // Without a verdict its evidence is null as well, and the shares below, which divide by the
    // interval, are not worked out.
    if (summary->verdict == Verdict::notKnown) {
        fputs("null,\n    \"verdictEvidence\": null,\n", file);
        return;
    }
    fprintf(file, "\"%s\",\n", verdictName(summary->verdict));
    const VerdictInputs& inputs = summary->verdictInputs;
    fputs("    \"verdictEvidence\": {\"cpuBusyShare\": ", file);
    writeJsonNumber(file, inputs.cpuBusy / inputs.interval);
    fputs(", \"presentShare\": ", file);
    // Swap and frame end are counted together as presenting: 1 ms and 0.5 ms of a 5 ms frame give
    // 0.3. Shares here are fractions, whereas the text shows percentages.
    writeJsonNumber(file, (inputs.swap + inputs.frameEnd) / inputs.interval);
    fputs(", \"gpuBusyShare\": ", file);
    writeJsonNumber(file, inputs.gpuMeasured ? inputs.gpuBusy / inputs.interval : NAN);
    fputs(", \"coresBesideCpuBusy\": ", file);
    const double work = workBesideCpuBusy(inputs);
    // A negative value stands for not known and is kept out of the JSON as a number.
    writeJsonNumber(file, work >= 0.0 ? work : NAN);
    fprintf(file, ", \"softwareRenderer\": %s, \"swapMayWait\": %s},\n",
            inputs.softwareRenderer ? "true" : "false", inputs.swapMayWait ? "true" : "false");
}

// Describes the machine from the global record alone, so it needs no RunSummary. The figures come
// from one description and from samples at the start and end of the run, and each is tested for
// its own mark of an unknown value.
void writeMachineJson(FILE* file) {
    const BreakdownResultsRecord& breakdown = BreakdownResults;
    const MachineDescription& machine = breakdown.machine;
    fprintf(file, "  \"machine\": {\"allowedCores\": %d, \"allowedCpus\": ", machine.allowedCores);
    writeStringOrNull(file, machine.allowedList);
    fputs(", \"governor\": ", file);
    writeStringOrNull(file, machine.governor);
    fputs(", \"loadAverageStart\": ", file);
    // Without a start sample the record holds no load worth writing.
    if (breakdown.started) {
        writeLoadJson(file, breakdown.start);
    } else {
        fputs("null", file);
    }
    fputs(", \"loadAverageEnd\": ", file);
    if (breakdown.started) {
        writeLoadJson(file, breakdown.end);
    } else {
        fputs("null", file);
    }
    const CpuUse& cpu = breakdown.runCpu;
    // The same condition as machineKnown in computeBreakdownSummary, so the JSON gives steal and
    // other load just where the warnings could use them.
    const bool known = cpu.known && cpu.otherProcessesKnown;
    fputs(", \"processCores\": ", file);
    writeJsonNumber(file, cpu.known ? cpu.processCores : NAN);
    // An unknown number of cores is written as 0, not null, because it is printed as a plain
    // integer.
    fprintf(file, ", \"coresCounted\": %d, \"stealShare\": ", known ? cpu.coresCounted : 0);
    writeJsonNumber(file, known ? cpu.stealShare : NAN);
    fputs(", \"otherProcessesCores\": ", file);
    writeJsonNumber(file, known ? cpu.otherProcessesCores : NAN);
    fputs(", \"cpuMHz\": ", file);
    writeJsonNumber(file, machine.cpuMegahertz > 0.0 ? machine.cpuMegahertz : NAN);
    fputs(", \"addressRandomisation\": ", file);
    // Here 0 is a real answer and -1 means not known, which is what describeMachine sets on
    // Windows; the clock rate and uptime instead use 0 for not known.
    writeJsonNumber(file, machine.addressRandomising >= 0 ? machine.addressRandomising : NAN);
    fputs(", \"uptimeSeconds\": ", file);
    writeJsonNumber(file, machine.uptimeSeconds > 0.0 ? machine.uptimeSeconds : NAN);
    fputs(", \"runnableThreadsStart\": ", file);
    // sampleMachine sets -1 where the system gives no such count, so 0 is kept as a real value.
    writeJsonNumber(file, breakdown.started && breakdown.start.runnableThreads >= 0
                              ? breakdown.start.runnableThreads
                              : NAN);
    fputs(", \"runnableThreadsEnd\": ", file);
    // Needs the sample taken at the end, so a run that was started but not ended gives NAN.
    writeJsonNumber(file, breakdown.ended && breakdown.end.runnableThreads >= 0
                              ? breakdown.end.runnableThreads
                              : NAN);
    fputs(", \"isolatedCpus\": ", file);
    writeStringOrNull(file, machine.isolatedCpus);
    fputs(", \"nohzFullCpus\": ", file);
    writeStringOrNull(file, machine.nohzFullCpus);
    fputs(", \"clocksource\": ", file);
    writeStringOrNull(file, machine.clocksource);
    fputs(", \"peakResidentKiB\": ", file);
    // readPeakResidentKilobytes returns -1 where the peak is not read, and this test keeps that
    // out of the output.
    writeJsonNumber(file, breakdown.ended && breakdown.peakResidentKilobytes >= 0
                              ? (double)breakdown.peakResidentKilobytes
                              : NAN);
    fputs("},\n", file);
}
