// --presentation: what the display did with the timed frames, from the
// window system's presentation feedback. Per frame the benchmark notes the
// swap's end and hands over the answers that came in; the figures of a
// period are taken at its report, those of the run at the end.
#pragma once

#include <stdint.h>

#include "platform/platform_info.h"
#include "results/frame_histogram.h"

// Frames the frame log keeps at a report for answers still to come: as
// many as can be in flight.
constexpr int kPresentationFramesKept = 512;

// One period's (or the run's) figures.
struct PresentationFigures {
    uint64_t presented;
    uint64_t discarded;
    uint64_t vsync;     // presented with the vsync flag
    uint64_t hwClock;   // presented with the hardware-clock flag
    uint64_t latencies; // presented frames whose swap end was still known
    double latencyP50, latencyP90, latencyP99, latencyMax;  // seconds
    uint64_t intervals; // between presentations in order
    double intervalMean, intervalDeviation;  // seconds
    uint64_t outOfOrder;  // presented before the one answered before it
    double refreshSeconds;  // the last one told; 0 when none
    double seconds;       // the period's (or the run's) timed seconds
    uint64_t drawn;       // its timed frames
};

struct PresentationResultsRecord {
    int active;  // --presentation was asked for
    PresentationSupport support;
    char reason[256];
    char clock[32];
    double clockOffset;
    double largestClockDrift;  // seconds, the largest checked at a report
    uint64_t asked;
    uint64_t lastAsked;
    PresentationFigures run;
    int periods;  // kept below
};

extern PresentationResultsRecord PresentationResults;

// Right after the window opened: what the window system can say.
void startPresentation();
// The swap of the timed frame `frame` (from 1) ended at swapEnd; then the
// answers read so far are folded in. Between two clock readings.
void recordPresentationFrame(uint64_t frame, double swapEnd);
// A period was reported (index into the results' periods, -1 when not
// kept), of seconds and frames.
void notePresentationReport(int period, double seconds, uint32_t frames);
// The run is over: the answers still to come are counted as missing.
void finishPresentation(double seconds, uint64_t frames);
// The figures of a kept period.
const PresentationFigures* presentationPeriod(int period);
const char* presentationSupportName(PresentationSupport support);

void restorePresentationDefaults();
