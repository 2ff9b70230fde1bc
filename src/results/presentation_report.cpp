/*
 * Turns the figures in PresentationResults into JSON fragments, summary lines and a one-sentence
 * verdict, without changing them. The whole run and a single kept period go through writeFigures,
 * so both have the same JSON shape, and the verdict is worked out in one place for the file and
 * the summary alike. Run figures are filled by finishPresentation, so that call has to come before
 * the top-level JSON, the summary or the verdict. Times are held in seconds and multiplied by 1000
 * as they are written.
 */
#include "results/presentation_report.h"

#include "results/presentation_results.h"
#include "text/json_text.h"

namespace {

// Swaps asked about that were neither presented nor discarded: 1000 asked, 990 presented and 7
// discarded leave 3. The comparison comes first because the counts are unsigned and a negative
// difference would wrap to a huge number. Until finishPresentation has filled run, both answered
// counts are 0 and everything asked appears missing.
uint64_t missing() {
    const PresentationResultsRecord& results = PresentationResults;
    const uint64_t answered = results.run.presented + results.run.discarded;
    return results.asked > answered ? results.asked - answered : 0;
}

// The 0 for an empty time span reaches only the summary text; writeFigures tests the seconds as
// well and writes null instead.
double perSecond(uint64_t count, double seconds) {
    return seconds > 0.0 ? (double)count / seconds : 0.0;
}

// A fraction from 0 to 1, so 45 of 60 gives 0.75. The JSON keeps the fraction, while the summary
// multiplies it by 100.
double share(uint64_t part, uint64_t whole) {
    return whole > 0 ? (double)part / (double)whole : 0.0;
}

// Null keeps "not known" apart from a measured zero. The value is worked out by the caller even
// when known is false, which is why perSecond and share guard their own divisions.
void writeNumberOrNull(FILE* file, bool known, double value) {
    if (known) {
        writeJsonNumber(file, value);
    } else {
        fputs("null", file);
    }
}

// Writes one complete object with no comma after it, so the caller supplies whatever separates it
// from the next member.
void writeFigures(FILE* file, const PresentationFigures& f) {
    fprintf(file, "{\"presented\": %llu, \"discarded\": %llu, \"presentedPerSecond\": ",
            (unsigned long long)f.presented, (unsigned long long)f.discarded);
    writeNumberOrNull(file, f.seconds > 0.0, perSecond(f.presented, f.seconds));
    fputs(", \"drawnPerSecond\": ", file);
    writeNumberOrNull(file, f.seconds > 0.0, perSecond(f.drawn, f.seconds));
    fputs(", \"latencyMs\": ", file);
    // Frames can have been presented and still give no latency, when their swap ends were no
    // longer in the ring; the whole object is then null rather than a row of zeros.
    if (f.latencies > 0) {
        fprintf(file, "{\"frames\": %llu, \"p50\": ", (unsigned long long)f.latencies);
        writeJsonNumber(file, f.latencyP50 * 1000.0);
        fputs(", \"p90\": ", file);
        writeJsonNumber(file, f.latencyP90 * 1000.0);
        fputs(", \"p99\": ", file);
        writeJsonNumber(file, f.latencyP99 * 1000.0);
        fputs(", \"max\": ", file);
        writeJsonNumber(file, f.latencyMax * 1000.0);
        fputs("}", file);
    } else {
        fputs("null", file);
    }
    fputs(", \"intervalMs\": ", file);
    // An interval needs two presentations, so a run with a single presented frame has none and
    // gets null here.
    if (f.intervals > 0) {
        fprintf(file, "{\"intervals\": %llu, \"mean\": ", (unsigned long long)f.intervals);
        writeJsonNumber(file, f.intervalMean * 1000.0);
        fputs(", \"standardDeviation\": ", file);
        writeJsonNumber(file, f.intervalDeviation * 1000.0);
        fputs("}", file);
    } else {
        fputs("null", file);
    }
    fprintf(file, ", \"outOfOrder\": %llu, \"vsyncShare\": ", (unsigned long long)f.outOfOrder);
    writeNumberOrNull(file, f.presented > 0, share(f.vsync, f.presented));
    fputs(", \"hwClockShare\": ", file);
    writeNumberOrNull(file, f.presented > 0, share(f.hwClock, f.presented));
    fputs(", \"refreshMs\": ", file);
    // refreshSeconds stays 0 until an answer tells a refresh time, hence null for 0.
    writeNumberOrNull(file, f.refreshSeconds > 0.0, f.refreshSeconds * 1000.0);
    fputs("}", file);
}

}  // namespace

// Leaves a trailing comma on both paths, so another member has to follow it in the results file.
void writePresentationJson(FILE* file) {
    const PresentationResultsRecord& results = PresentationResults;
    fputs("  \"presentation\": ", file);
    if (!results.active) {
        fputs("null,\n", file);
        return;
    }
    fprintf(file, "{\"support\": \"%s\", \"reason\": ", presentationSupportName(results.support));
    // The reason is written only when there are no figures to explain; with support available it
    // is null, whatever the buffer holds.
    if (results.support == PresentationSupport::available) {
        fputs("null", file);
    } else {
        writeJsonString(file, results.reason);
    }
    fputs(", \"clock\": ", file);
    writeJsonString(file, results.clock);
    fputs(", \"clockOffsetSeconds\": ", file);
    writeJsonNumber(file, results.clockOffset);
    fputs(", \"clockDriftSeconds\": ", file);
    writeJsonNumber(file, results.largestClockDrift);
    fprintf(file, ", \"asked\": %llu, \"missing\": %llu, \"run\": ",
            (unsigned long long)results.asked, (unsigned long long)missing());
    writeFigures(file, results.run);
    char verdict[256];
    presentationVerdict(verdict, sizeof verdict);
    fputs(", \"verdict\": ", file);
    // presentationVerdict empties the buffer before anything else, so its first character tells
    // whether there is a verdict.
    if (verdict[0]) {
        writeJsonString(file, verdict);
    } else {
        fputs("null", file);
    }
    fputs("},\n", file);
}

// Without --presentation a period has no such member at all, unlike the top level, which then says
// null. The text starts with a comma because it is appended inside a period object that is already
// open. The index counts from 0.
void writePeriodPresentationJson(FILE* file, int index) {
    if (!PresentationResults.active) {
        return;
    }
    const PresentationFigures* figures = presentationPeriod(index);
    fputs(", \"presentation\": ", file);
    if (figures && PresentationResults.support == PresentationSupport::available) {
        writeFigures(file, *figures);
    } else {
        fputs("null", file);
    }
}

// Needs room for at least the terminator, since the text is emptied before size is looked at. Each
// early return therefore leaves an empty string.
void presentationVerdict(char* text, int size) {
    text[0] = '\0';
    const PresentationResultsRecord& results = PresentationResults;
    const PresentationFigures& run = results.run;
    // Besides leaving runs without figures unjudged, the test on seconds keeps the rates below
    // from being taken over no time.
    if (!results.active || results.support != PresentationSupport::available ||
        run.presented == 0 || run.seconds <= 0.0) {
        return;
    }
    const double drawn = perSecond(run.drawn, run.seconds);
    const double presented = perSecond(run.presented, run.seconds);
    // Mean time per drawn frame: 10 s over 5000 frames gives 0.002 s.
    const double frameSeconds = run.drawn > 0 ? run.seconds / (double)run.drawn : 0.0;
    // Discards are judged before latency, and a single one is enough. With 5000 frames drawn in 10
    // s, 600 presented and 4400 discarded, the text says 4400 of 5000 discarded, drawn at 500.0
    // and presented at 60.0.
    if (run.discarded > 0) {
        snprintf(text, (size_t)size,
                 "display-bound: %llu of %llu frames discarded, drawn at %.1f frames/sec and "
                 "presented at %.1f",
                 (unsigned long long)run.discarded,
                 (unsigned long long)(run.presented + run.discarded), drawn, presented);
    } else if (run.latencies > 0 && run.latencyP50 > frameSeconds) {
        // Reached when nothing was discarded but the median wait exceeds the mean frame time: 16
        // ms against 2 ms reads as 8.0 frame times. A median at or below the frame time gives no
        // verdict.
        snprintf(text, (size_t)size,
                 "presentation latency: a frame reaches the display %.2f ms after its swap "
                 "(median), %.1f frame times after it was drawn",
                 run.latencyP50 * 1000.0, run.latencyP50 / frameSeconds);
    }
}

void writePresentationSummary(FILE* stream) {
    const PresentationResultsRecord& results = PresentationResults;
    if (!results.active) {
        return;
    }
    // Without support the run's figures mean nothing, so a single line with the reason takes the
    // place of the counts.
    if (results.support != PresentationSupport::available) {
        fprintf(stream, "  presentation: %s: %s\n",
                results.support == PresentationSupport::notApplicable ? "not applicable"
                                                                      : "not available",
                results.reason);
        return;
    }
    const PresentationFigures& run = results.run;
    fprintf(stream,
            "  presentation: %llu frames presented (%.2f frames/sec, drawn %.2f), %llu "
            "discarded, %llu never answered\n",
            (unsigned long long)run.presented, perSecond(run.presented, run.seconds),
            perSecond(run.drawn, run.seconds), (unsigned long long)run.discarded,
            (unsigned long long)missing());
    // This one test gates the interval figures too, so with a single presentation the line still
    // appears, with a mean and deviation of 0.000.
    if (run.latencies > 0) {
        fprintf(stream,
                "  swap to presentation (ms): p50 %.3f  p90 %.3f  p99 %.3f  max %.3f; between "
                "presentations: mean %.3f, sd %.3f; vsync %.0f %%, hardware clock %.0f %%\n",
                run.latencyP50 * 1000.0, run.latencyP90 * 1000.0, run.latencyP99 * 1000.0,
                run.latencyMax * 1000.0, run.intervalMean * 1000.0,
                run.intervalDeviation * 1000.0, share(run.vsync, run.presented) * 100.0,
                share(run.hwClock, run.presented) * 100.0);
    }
    char verdict[256];
    presentationVerdict(verdict, sizeof verdict);
    if (verdict[0]) {
        fprintf(stream, "  display: %s\n", verdict);
    }
}
