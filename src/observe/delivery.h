// What a viewer received: every update or poll is accounted here as a new
// frame (delivered, with the frames skipped since the last one), a repeat
// of the last frame, or an unreadable marker. Report lines each period,
// the results document at the end. Memory is fixed at start.
#pragma once

#include <stdint.h>

enum class Sample { newFrame, sameFrame, unreadable };

constexpr int kLargestCountedGap = 1024;  // larger gaps share one bucket
constexpr int kLatencyBins = 100000;      // 0.1 ms each, up to 10 s
constexpr int kMostPeriods = 100000;

struct DeliveryPeriod {
    double start;    // seconds since the observation started
    double seconds;  // length
    uint32_t updates;
    uint32_t delivered;
    uint32_t skipped;
    uint32_t unreadable;
};

struct DeliveryRecord {
    double startTime;         // monotonic clock, seconds
    double lastNewFrameTime;  // when the last new number came (startTime before the first)
    int haveNumber;
    uint32_t firstNumber;
    uint32_t lastNumber;
    uint32_t backwards;  // numbers below the last one: the program started again
    DeliveryPeriod current;
    DeliveryPeriod total;
    uint32_t gapCounts[kLargestCountedGap + 1];  // [g]: consecutive numbers g apart
    uint32_t largerGaps;
    uint32_t largestGap;
    uint32_t latencyCounts[kLatencyBins];
    uint32_t latencySamples;
    uint32_t latenciesBeyond;
    double latencySum;
    double latencyMax;
    DeliveryPeriod* periods;  // kMostPeriods, allocated once
    int periodCount;
};

extern DeliveryRecord Delivery;

double monotonicSeconds();

void startDelivery(double now);
// One update or poll at time now; number is read only for Sample::newFrame
// and Sample::sameFrame.
void accountSample(double now, bool readable, uint32_t number);
// The time from an update request to the complete update, in seconds.
void accountLatency(double seconds);
// Ends the current period when it has lasted the report period (or always
// when final), printing its line.
void reportIfDue(double now, bool final);

// Set by SIGINT, SIGTERM and SIGHUP: the observation ends as at --duration.
extern volatile int ObserveStopRequested;
// Why the observation should end now ("signal", "duration", "idle"), or null.
const char* endReasonDue(double now);
// Sleeps until the monotonic time `until` (or a signal).
void sleepUntil(double until);

// The results document, written whole to a temporary file and renamed over
// the file that resultsPathWritable found. endReason: "duration", "idle",
// "signal", "server-gone". Returns false (with a line on standard error)
// when it cannot be written.
bool writeObserveResults(const char* path, const char* endReason, int exitStatus,
                         const char* captureMethod, const char* latencyMeaning);
// Whether the file can be written, checked at start: false, with the reason
// on standard error, for a directory, a socket, a pipe that no process
// reads, this program's own standard output or error, a missing folder or a
// file that may not be written. A symbolic link is followed and kept; a
// pipe or a character device is written in place.
bool resultsPathWritable(const char* path);
