/*
 * Files frame times into logarithmic buckets and reads percentiles and slowest-frame rates back
 * from the counts. addFrameTime keeps the exact sum, least and greatest beside the buckets;
 * frameTimePercentile walks up from the lowest touched bucket, slowestFramesRate down from the
 * highest. computeFrameTimeFigures combines both. A histogram's memory must start zeroed and then
 * be cleared, because clearHistogram wipes only the touched buckets.
 */
#include "results/frame_histogram.h"

#include <math.h>
#include <string.h>

namespace {

// The bucketed range includes the lowest time and excludes the one beyond.
const double kLowestTime = ldexp(1.0, kHistogramLowestExponent);
const double kBeyondTime = ldexp(1.0, kHistogramLowestExponent + kHistogramOctaves);

// The bucket of a time inside the range: the exponent picks the octave, the
// top mantissa bits the sub-bucket.
int bucketOf(double seconds) {
    int exponent = 0;
    const double fraction = frexp(seconds, &exponent);  // seconds = fraction * 2^exponent
    // frexp gives a fraction from 0.5 up to 1, so its exponent is one above the octave's power of
    // two. For 0.0234375 s (1.5 * 2^-6) it gives 0.75 and -5: octave 14, sub-bucket 256, bucket 14
    // * 512 + 256 = 7424.
    const int octave = exponent - 1 - kHistogramLowestExponent;
    const int sub = static_cast<int>((fraction * 2.0 - 1.0) * kHistogramSubBuckets);
    return octave * kHistogramSubBuckets + sub;
}

double bucketMidpoint(int bucket) {
    const int octave = bucket / kHistogramSubBuckets;
    const int sub = bucket % kHistogramSubBuckets;
    // Bucket 7424 gives (1 + 256.5 / 512) / 64, about 0.0234528 s.
    return ldexp(1.0 + (sub + 0.5) / kHistogramSubBuckets, kHistogramLowestExponent + octave);
}

// A midpoint can lie outside the recorded times: three frames of 0.0234375 s share a midpoint of
// about 0.0234528 s, which is brought back to 0.0234375.
double clampToSeen(const FrameHistogram* histogram, double seconds) {
    if (seconds < histogram->minimum) {
        return histogram->minimum;
    }
    if (seconds > histogram->maximum) {
        return histogram->maximum;
    }
    return seconds;
}

// ceil(n * thousandths / 1000), at least 1, without overflow for any count.
uint64_t rankOf(uint64_t frames, int thousandths) {
    // Splitting off the thousands keeps the products small. For 2501 frames at 990: 2 * 990 =
    // 1980, plus (501 * 990 + 999) / 1000 = 496, gives rank 2476.
    const uint64_t whole = frames / 1000 * thousandths;
    const uint64_t rest = (frames % 1000 * thousandths + 999) / 1000;
    const uint64_t rank = whole + rest;
    return rank < 1 ? 1 : rank;
}

}  // namespace

void clearHistogram(FrameHistogram* histogram) {
    if (histogram->lowestBucket <= histogram->highestBucket) {
        memset(
            &histogram->counts[histogram->lowestBucket], 0,
            sizeof histogram->counts[0] * (histogram->highestBucket - histogram->lowestBucket + 1));
    }
    histogram->belowRange = 0;
    histogram->aboveRange = 0;
    histogram->frames = 0;
    histogram->seconds = 0.0;
    histogram->minimum = 0.0;
    histogram->maximum = 0.0;
    // Lowest above highest means no bucket is touched: the scans do nothing, and the first
    // bucketed time sets both ends.
    histogram->lowestBucket = kHistogramBuckets;
    histogram->highestBucket = -1;
}

void addFrameTime(FrameHistogram* histogram, double seconds) {
    // The cleared minimum of 0 is no real time, so the first frame replaces it whatever its
    // length.
    if (histogram->frames == 0 || seconds < histogram->minimum) {
        histogram->minimum = seconds;
    }
    if (histogram->frames == 0 || seconds > histogram->maximum) {
        histogram->maximum = seconds;
    }
    histogram->frames += 1;
    histogram->seconds += seconds;
    // Negative times cannot come from a clock that never goes back; they
    // would count as below the range.
    if (!(seconds >= kLowestTime)) {
        histogram->belowRange += 1;
        return;
    }
    if (seconds >= kBeyondTime) {
        histogram->aboveRange += 1;
        return;
    }
    // Only times inside the range get here, so the index fits counts; the negated test above turns
    // NaN away too.
    const int bucket = bucketOf(seconds);
    histogram->counts[bucket] += 1;
    if (bucket < histogram->lowestBucket) {
        histogram->lowestBucket = bucket;
    }
    if (bucket > histogram->highestBucket) {
        histogram->highestBucket = bucket;
    }
}

double frameTimePercentile(const FrameHistogram* histogram, int thousandths) {
    if (histogram->frames == 0) {
        return 0.0;
    }
    const uint64_t rank = rankOf(histogram->frames, thousandths);
    // The ends are known exactly.
    if (rank == 1) {
        return histogram->minimum;
    }
    if (rank >= histogram->frames) {
        return histogram->maximum;
    }
    // Below the range only the least time is known.
    uint64_t seen = histogram->belowRange;
    if (seen >= rank) {
        return histogram->minimum;
    }
    for (int bucket = histogram->lowestBucket; bucket <= histogram->highestBucket; ++bucket) {
        // With 3 frames in the first bucket and 5 in the next, and none below the range, rank 4
        // falls in the second.
        seen += histogram->counts[bucket];
        if (seen >= rank) {
            return clampToSeen(histogram, bucketMidpoint(bucket));
        }
    }
    // The rank lies among the times above the range, where only the greatest is known.
    return histogram->maximum;
}

double slowestFramesRate(const FrameHistogram* histogram, int thousandths) {
    if (histogram->frames == 0) {
        return 0.0;
    }
    const uint64_t wanted = rankOf(histogram->frames, thousandths);
    // The greatest time is known exactly; it sits in the first place that
    // holds a frame, walking down from the top. The others count by their
    // bucket's midpoint.
    double seconds = histogram->maximum;
    uint64_t taken = 1;
    bool greatestCounted = false;
    auto take = [&](uint64_t count, double each) {
        // The greatest frame is already in seconds and taken, so the first place that holds frames
        // gives one up. With 3 wanted, a top bucket of 2 adds one more and the next bucket the
        // third.
        if (!greatestCounted && count > 0) {
            count -= 1;
            greatestCounted = true;
        }
        // taken never passes wanted, so the unsigned difference cannot wrap.
        const uint64_t used = count < wanted - taken ? count : wanted - taken;
        seconds += static_cast<double>(used) * each;
        taken += used;
    };
    take(histogram->aboveRange, histogram->maximum);
    for (int bucket = histogram->highestBucket; bucket >= histogram->lowestBucket && taken < wanted;
         --bucket) {
        take(histogram->counts[bucket], clampToSeen(histogram, bucketMidpoint(bucket)));
    }
    take(histogram->belowRange, histogram->minimum);
    return static_cast<double>(taken) / seconds;
}

void computeFrameTimeFigures(const FrameHistogram* histogram, FrameTimeFigures* figures) {
    figures->frames = histogram->frames;
    figures->seconds = histogram->seconds;
    figures->minimum = histogram->frames ? histogram->minimum : 0.0;
    figures->maximum = histogram->frames ? histogram->maximum : 0.0;
    figures->p50 = frameTimePercentile(histogram, 500);
    figures->p90 = frameTimePercentile(histogram, 900);
    figures->p99 = frameTimePercentile(histogram, 990);
    figures->p999 = frameTimePercentile(histogram, 999);
    // With no frames p99 is 0 and the division would give infinity. A p99 of 0.020 s gives 50
    // frames per second.
    figures->onePercentLowFromPercentile = histogram->frames ? 1.0 / figures->p99 : 0.0;
    figures->pointOnePercentLowFromPercentile = histogram->frames ? 1.0 / figures->p999 : 0.0;
    figures->onePercentLowSlowestMean = slowestFramesRate(histogram, 10);
    figures->pointOnePercentLowSlowestMean = slowestFramesRate(histogram, 1);
}
