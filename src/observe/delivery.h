// What a viewer received: every update or poll is accounted here as a new
// frame (delivered, with the frames skipped since the last one), a repeat
// of the last frame, or an unreadable marker. Report lines each period,
// the results document at the end. Memory is fixed at start. The watching
// thread accounts, the main thread reports: every call here takes the
// record's lock.
#pragma once

#include <stdint.h>

enum class Sample { newFrame, sameFrame, unreadable };

constexpr int kLargestCountedGap = 1024;  // larger gaps share one bucket
constexpr int kLatencyBins = 100000;      // 0.1 ms each, up to 10 s
constexpr int kMostPeriods = 100000;

struct DeliveryPeriod {
    double start;    // seconds since the observation started
    double seconds;  // length
    uint64_t updates;
    uint64_t delivered;
    uint64_t skipped;
    uint64_t unreadable;
};

struct DeliveryRecord {
    double startTime;         // monotonic clock, seconds
    double lastNewFrameTime;  // when the last new number came (startTime before the first)
    int haveNumber;
    uint32_t firstNumber;
    uint32_t lastNumber;
    uint64_t backwards;  // numbers below the last one: the program started again
    DeliveryPeriod current;
    DeliveryPeriod total;
    uint64_t gapCounts[kLargestCountedGap + 1];  // [g]: consecutive numbers g apart
    uint64_t largerGaps;
    uint32_t largestGap;
    uint32_t latencyCounts[kLatencyBins];
    uint64_t latencySamples;
    uint64_t latenciesBeyond;
    double latencySum;
    double latencyMax;
    DeliveryPeriod* periods;  // kMostPeriods, allocated once
    int periodCount;
};

extern DeliveryRecord Delivery;

double monotonicSeconds();

void startDelivery(double now);
// One update or poll at time now; number is read only for Sample::newFrame
// and Sample::sameFrame. Returns what the sample was.
Sample accountSample(double now, bool readable, uint32_t number);
// The time from an update request to the complete update, in seconds.
void accountLatency(double seconds);
// Ends the current period when it has lasted the report period (or always
// when final), printing its line; beforeLine, when given, is called just
// before each line is printed.
void reportIfDue(double now, bool final, void (*beforeLine)() = nullptr);

// Why the observation should end now ("duration", "idle"), or null.
const char* endReasonDue(double now);
// The nearest of the next report, the end of --duration and the end of
// the idle time, on the monotonic clock.
double nearestDeadline();

// The results document, written whole to a temporary file and renamed over
// the file that resultsPathWritable found. endReason: "duration", "idle",
// "signal", "server-gone", "server-unresponsive", "failed"; warning: a
// line for the document's warnings, or null. Returns false (with a line on
// standard error) when it cannot be written.
bool writeObserveResults(const char* path, const char* endReason, int exitStatus,
                         const char* captureMethod, const char* latencyMeaning,
                         const char* warning);
// Whether the file can be written, checked at start: false, with the reason
// on standard error, for a directory, a socket, a pipe that no process
// reads, this program's own standard output or error, a missing folder or a
// file that may not be written. A symbolic link is followed and kept; a
// pipe or a character device is written in place.
bool resultsPathWritable(const char* path);
struct OutputFile;
// The file resultsPathWritable found.
const OutputFile* resultsOutput();
