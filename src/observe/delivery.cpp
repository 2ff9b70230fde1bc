#include "observe/delivery.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "observe/observe_options.h"
#include "observe/report_output.h"
#include "observe/viewer_request.h"
#include "platform/whole_file.h"
#include "text/json_text.h"
#include "text/terminal_text.h"

DeliveryRecord Delivery;

namespace {

char startedUtc[32];
std::mutex deliveryLock;

void formatUtcNow(char* text, size_t size) {
    const time_t wall = time(nullptr);
    tm utc;
    gmtime_r(&wall, &utc);
    strftime(text, size, "%Y-%m-%dT%H:%M:%SZ", &utc);
}

// accountSample calls this for the current period and for the total with the same arguments, so
// both grow alike. A repeat raises only updates, so updates less delivered and unreadable gives
// the number of repeats.
void addSample(DeliveryPeriod* period, bool readable, Sample kind, uint64_t skipped) {
    period->updates += 1;
    if (!readable) {
        period->unreadable += 1;
    } else if (kind == Sample::newFrame) {
        period->delivered += 1;
        period->skipped += skipped;
    }
}

// A span of no length gives 0 rather than a division by zero, whose result JSON could not hold as
// a number.
double perSecond(uint64_t count, double seconds) {
    return seconds > 0.0 ? (double)count / seconds : 0.0;
}

void writePeriod(FILE* out, int index, const DeliveryPeriod& p) {
    fprintf(out,
            "{\"index\": %d, \"start\": %.6f, \"seconds\": %.6f, \"updates\": %" PRIu64
            ", \"delivered\": %" PRIu64 ", \"skipped\": %" PRIu64 ", \"unreadable\": %" PRIu64
            ", \"framesPerSecond\": %.6f}",
            index, p.start, p.seconds, p.updates, p.delivered, p.skipped, p.unreadable,
            perSecond(p.delivered, p.seconds));
}

// The latency below which the given share of the samples lie, in ms.
double latencyQuantile(double share) {
    // The rank is rounded up: a share of 0.5 over 5 samples gives 2.5, so the third smallest
    // latency is wanted.
    const uint64_t wanted = (uint64_t)ceil(share * Delivery.latencySamples);
    uint64_t seen = 0;
    for (int bin = 0; bin < kLatencyBins; ++bin) {
        seen += Delivery.latencyCounts[bin];
        if (seen >= wanted && seen > 0) {
            // The middle of the bin, in ms: bin 23 holds 2.3 up to 2.4 ms and gives 2.35. The
            // result is therefore within about 0.05 ms of the sample it stands for.
            return (bin + 0.5) * 0.1;
        }
    }
    // Reached when the wanted rank falls among latencies too long for a bin. They are counted in
    // latencySamples but in no bin, so the largest one seen stands for them.
    return Delivery.latencyMax * 1000.0;
}

void writeLatency(FILE* out, const char* meaning) {
    // With no samples the mean below would divide by zero, so the whole object becomes null.
    if (!meaning || Delivery.latencySamples == 0) {
        fprintf(out, "null");
        return;
    }
    fprintf(out, "{\"measures\": ");
    writeJsonString(out, meaning);
    fprintf(out,
            ", \"samples\": %" PRIu64
            ", \"meanMs\": %.3f, \"p50Ms\": %.1f, \"p90Ms\": %.1f, "
            "\"p99Ms\": %.1f, \"maxMs\": %.3f}",
            Delivery.latencySamples, Delivery.latencySum / Delivery.latencySamples * 1000.0,
            latencyQuantile(0.5), latencyQuantile(0.9), latencyQuantile(0.99),
            Delivery.latencyMax * 1000.0);
}

// The mean is taken over pairs of consecutive new numbers, not over frames. Three gaps of 1 and
// one of 2 give a sum of 5 over 4 pairs, 1.25. Repeats and backward steps are not in it, since
// accountSample files neither as a gap.
void writeGaps(FILE* out) {
    uint64_t pairs = Delivery.largerGaps;
    // Gaps beyond the buckets count with the smallest size they can have.
    double sum = (double)Delivery.largerGaps * (kLargestCountedGap + 1);
    for (int gap = 1; gap <= kLargestCountedGap; ++gap) {
        pairs += Delivery.gapCounts[gap];
        sum += (double)gap * Delivery.gapCounts[gap];
    }
    fprintf(out, "{\"counts\": [");
    const char* separator = "";
    for (int gap = 1; gap <= kLargestCountedGap; ++gap) {
        // Empty buckets are left out, so a reader must take a missing gap as a count of 0.
        if (Delivery.gapCounts[gap] != 0) {
            fprintf(out, "%s{\"gap\": %d, \"count\": %" PRIu64 "}", separator, gap,
                    Delivery.gapCounts[gap]);
            separator = ", ";
        }
    }
    fprintf(out, "], \"larger\": %" PRIu64 ", \"largest\": %u, \"mean\": ", Delivery.largerGaps,
            Delivery.largestGap);
    if (pairs) {
        fprintf(out, "%.6f}", sum / pairs);
    } else {
        fprintf(out, "null}");
    }
}

// The shortest decimal that reads back as the same double: 0.1, not
// 0.10000000000000001, and 1e-07, not 0.000000.
void writeExactNumber(FILE* out, double value) {
    char text[40];
    // 17 significant digits are enough to bring back any IEEE double, so the loop ends with an
    // exact text even without the break. %g drops trailing zeros, which is why 0.1 already
    // succeeds at 6 digits as "0.1".
    for (int digits = 6; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value) {
            break;
        }
    }
    fputs(text, out);
}

}  // namespace

double monotonicSeconds() {
    timespec now;
    // The monotonic clock does not jump when the wall clock is set, so deadlines and period
    // lengths stay true.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

void startDelivery(double now) {
    const std::lock_guard<std::mutex> locked(deliveryLock);
    memset(&Delivery, 0, sizeof Delivery);
    Delivery.startTime = now;
    Delivery.lastNewFrameTime = now;
    Delivery.periods = (DeliveryPeriod*)calloc(kMostPeriods, sizeof(DeliveryPeriod));
    formatUtcNow(startedUtc, sizeof startedUtc);
}

Sample accountSample(double now, bool readable, uint32_t number) {
    const std::lock_guard<std::mutex> locked(deliveryLock);
    Sample kind = Sample::unreadable;
    uint64_t skipped = 0;
    if (readable) {
        kind = Sample::newFrame;
        if (!Delivery.haveNumber) {
            Delivery.haveNumber = 1;
            Delivery.firstNumber = number;
        } else {
            // Modulo 2^32, so the count's wrap is a step forward.
            const uint32_t gap = number - Delivery.lastNumber;
            if (gap == 0) {
                kind = Sample::sameFrame;
            } else if (gap < 0x80000000u) {
                skipped = gap - 1;
                if (gap <= (uint32_t)kLargestCountedGap) {
                    Delivery.gapCounts[gap] += 1;
                } else {
                    Delivery.largerGaps += 1;
                }
                if (gap > Delivery.largestGap) {
                    Delivery.largestGap = gap;
                }
            } else {
                Delivery.backwards += 1;
            }
        }
        if (kind == Sample::newFrame) {
            Delivery.lastNumber = number;
            Delivery.lastNewFrameTime = now;
        }
    }
    addSample(&Delivery.current, readable, kind, skipped);
    addSample(&Delivery.total, readable, kind, skipped);
    return kind;
}

void accountLatency(double seconds) {
    if (seconds < 0.0) {
        return;
    }
    const std::lock_guard<std::mutex> locked(deliveryLock);
    const double bin = seconds * 10000.0;
    if (bin < kLatencyBins) {
        Delivery.latencyCounts[(int)bin] += 1;
    } else {
        Delivery.latenciesBeyond += 1;
    }
    Delivery.latencySamples += 1;
    Delivery.latencySum += seconds;
    if (seconds > Delivery.latencyMax) {
        Delivery.latencyMax = seconds;
    }
}

void reportIfDue(double now, bool final, void (*beforeLine)()) {
    const std::lock_guard<std::mutex> locked(deliveryLock);
    DeliveryPeriod& period = Delivery.current;
    const double since = now - Delivery.startTime;
    period.seconds = since - period.start;
    Delivery.total.seconds = since;
    if (!final && period.seconds < ObserveOptions.periodSeconds) {
        return;
    }
    if (final && period.seconds <= 0.0) {
        return;
    }
    if (beforeLine) {
        beforeLine();
    }
    char line[512];
    const int length =
        snprintf(line, sizeof line,
                 "%f delivered frames/sec - %" PRIu64 " skipped - %" PRIu64 " unreadable\n",
                 perSecond(period.delivered, period.seconds), period.skipped, period.unreadable);
    queueReportLine(line, length > 0 && (size_t)length < sizeof line ? (size_t)length : 0);
    if (Delivery.periods && Delivery.periodCount < kMostPeriods) {
        Delivery.periods[Delivery.periodCount++] = period;
    }
    memset(&period, 0, sizeof period);
    period.start = since;
}

const char* endReasonDue(double now) {
    const std::lock_guard<std::mutex> locked(deliveryLock);
    if (ObserveOptions.durationSeconds > 0.0 &&
        now - Delivery.startTime >= ObserveOptions.durationSeconds) {
        return "duration";
    }
    if (now - Delivery.lastNewFrameTime >= ObserveOptions.idleSeconds) {
        return "idle";
    }
    return nullptr;
}

double nearestDeadline() {
    const std::lock_guard<std::mutex> locked(deliveryLock);
    double nearest = Delivery.startTime + Delivery.current.start + ObserveOptions.periodSeconds;
    if (ObserveOptions.durationSeconds > 0.0 &&
        Delivery.startTime + ObserveOptions.durationSeconds < nearest) {
        nearest = Delivery.startTime + ObserveOptions.durationSeconds;
    }
    if (Delivery.lastNewFrameTime + ObserveOptions.idleSeconds < nearest) {
        nearest = Delivery.lastNewFrameTime + ObserveOptions.idleSeconds;
    }
    return nearest;
}

namespace {

// Where the document goes, checked at the start and written at the end.
OutputFile resultsFile;

void cannotWriteResults(const char* path, const char* reason) {
    char shown[4096];
    fprintf(stderr, "orbitarium-observe: cannot write the results to '%s': %s\n",
            terminalText(path, shown, sizeof shown), reason);
}

}  // namespace

bool resultsPathWritable(const char* path) {
    char reason[256];
    if (!prepareOutputFile(&resultsFile, path, reason, sizeof reason)) {
        cannotWriteResults(path, reason);
        return false;
    }
    return true;
}

const OutputFile* resultsOutput() {
    return &resultsFile;
}

bool writeObserveResults(const char* path, const char* endReason, int exitStatus,
                         const char* captureMethod, const char* latencyMeaning,
                         const char* warning) {
    const std::lock_guard<std::mutex> locked(deliveryLock);
    char reason[512];
    if (!openOutputFile(&resultsFile, reason, sizeof reason)) {
        cannotWriteResults(path, reason);
        return false;
    }
    FILE* out = resultsFile.file;
    const ObserveOptionsRecord& o = ObserveOptions;
    const DeliveryPeriod& t = Delivery.total;
    char endedUtc[32];
    formatUtcNow(endedUtc, sizeof endedUtc);
    fprintf(out, "{\n  \"schema\": \"orbitarium-observe-results\",\n  \"schemaVersion\": 1,\n");
    fprintf(out, "  \"program\": {\"name\": \"orbitarium-observe\", \"version\": \"%s\"},\n",
            ORBITARIUM_VERSION);
    fprintf(out, "  \"startedUtc\": \"%s\",\n  \"endedUtc\": \"%s\",\n", startedUtc, endedUtc);
    fprintf(out, "  \"settings\": {\"source\": \"%s\", ",
            o.source == WatchSource::x11 ? "x11" : "vnc");
    if (o.source == WatchSource::x11) {
        fprintf(out, "\"display\": ");
        const char* display = o.x11Display ? o.x11Display : getenv("DISPLAY");
        writeJsonString(out, display ? display : "");
        fprintf(out, ", \"title\": ");
        writeJsonString(out, o.title);
    } else {
        fprintf(out, "\"server\": ");
        writeJsonString(out, o.vncServer);
        fprintf(out, ", \"passwordFile\": %s", o.passwordFile ? "true" : "false");
    }
    // The settings as given, to the last bit.
    fprintf(out, ", \"capture\": \"%s\", \"rate\": ", captureMethod);
    writeExactNumber(out, o.rate);
    fprintf(out, ", \"periodSeconds\": ");
    writeExactNumber(out, o.periodSeconds);
    fprintf(out, ", \"durationSeconds\": ");
    if (o.durationSeconds > 0.0) {
        writeExactNumber(out, o.durationSeconds);
    } else {
        fprintf(out, "null");
    }
    fprintf(out, ", \"idleSeconds\": ");
    writeExactNumber(out, o.idleSeconds);
    if (o.source == WatchSource::vnc) {
        fprintf(out, ", \"maxDesktop\": {\"width\": %d, \"height\": %d}", o.maxDesktopWidth,
                o.maxDesktopHeight);
        fprintf(out, ",\n    \"request\": ");
        writeViewerRequest(out);
    }
    fprintf(out, "},\n  \"periods\": [");
    for (int i = 0; i < Delivery.periodCount; ++i) {
        fprintf(out, "%s\n    ", i ? "," : "");
        writePeriod(out, i + 1, Delivery.periods[i]);
    }
    fprintf(out,
            "\n  ],\n  \"summary\": {\"seconds\": %.6f, \"updates\": %" PRIu64
            ", \"delivered\": %" PRIu64 ", ",
            t.seconds, t.updates, t.delivered);
    fprintf(out,
            "\"skipped\": %" PRIu64 ", \"unreadable\": %" PRIu64 ", \"framesPerSecond\": %.6f, ",
            t.skipped, t.unreadable, perSecond(t.delivered, t.seconds));
    if (Delivery.haveNumber) {
        fprintf(out, "\"firstNumber\": %u, \"lastNumber\": %u, ", Delivery.firstNumber,
                Delivery.lastNumber);
    } else {
        fprintf(out, "\"firstNumber\": null, \"lastNumber\": null, ");
    }
    fprintf(out, "\"backwards\": %" PRIu64 ",\n    ", Delivery.backwards);
    if (o.source == WatchSource::x11) {
        // The polls made, beside the rate asked for in the settings.
        fprintf(out, "\"pollsPerSecond\": %.6f,\n    ", perSecond(t.updates, t.seconds));
    }
    fprintf(out, "\"gaps\": ");
    writeGaps(out);
    fprintf(out, ",\n    \"latency\": ");
    writeLatency(out, latencyMeaning);
    if (o.source == WatchSource::vnc) {
        fprintf(out, ",\n    \"received\": ");
        writeViewerReceived(out, t.seconds, t.delivered);
    }
    fprintf(out, "},\n  \"warnings\": [");
    if (warning) {
        writeJsonString(out, warning);
    }
    fprintf(out, "],\n  \"end\": {\"how\": \"%s\", \"exitStatus\": %d}\n}\n", endReason,
            exitStatus);
    if (!commitOutputFile(&resultsFile, reason, sizeof reason)) {
        cannotWriteResults(path, reason);
        return false;
    }
    return true;
}
