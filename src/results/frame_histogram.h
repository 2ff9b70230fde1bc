// Frame times in fixed memory: a log-linear histogram with 512 buckets to
// each power of two from 2^-20 s (about 0.95 µs) to 2^10 s (1024 s). Each
// bucket is reported by its midpoint, which lies within 1/1024 (under
// 0.1 %) of every time in it; the exact least and greatest times are kept
// beside it, and reported figures never fall outside them.
#pragma once

#include <stdint.h>

constexpr int kHistogramSubBucketBits = 9;
constexpr int kHistogramSubBuckets = 1 << kHistogramSubBucketBits;
constexpr int kHistogramLowestExponent = -20;
constexpr int kHistogramOctaves = 30;
constexpr int kHistogramBuckets = kHistogramOctaves * kHistogramSubBuckets;

struct FrameHistogram {
    uint64_t counts[kHistogramBuckets];
    uint64_t belowRange;  // shorter than 2^-20 s, zero-length intervals included
    uint64_t aboveRange;  // 2^10 s or longer
    uint64_t frames;
    double seconds;  // exact sum of the recorded times
    double minimum;  // exact; meaningful once frames > 0
    double maximum;
    int lowestBucket;  // range of buckets touched since the last clear
    int highestBucket;
};

void clearHistogram(FrameHistogram* histogram);
void addFrameTime(FrameHistogram* histogram, double seconds);

// The nearest-rank percentile of the recorded times: the time of the frame
// at rank ceil(n * thousandths / 1000) in ascending order (rank 1 at
// least). 0 with no frames.
double frameTimePercentile(const FrameHistogram* histogram, int thousandths);

// Frames per second of the slowest ceil(n * thousandths / 1000) frames:
// their count over the sum of their times. Infinite when those times sum
// to 0; 0 with no frames.
double slowestFramesRate(const FrameHistogram* histogram, int thousandths);

// The figures reported for a set of frames.
struct FrameTimeFigures {
    uint64_t frames;
    double seconds;
    double minimum;  // seconds
    double p50;
    double p90;
    double p99;
    double p999;
    double maximum;
    double onePercentLowFromPercentile;       // 1 / p99
    double onePercentLowSlowestMean;          // slowestFramesRate(10)
    double pointOnePercentLowFromPercentile;  // 1 / p99.9
    double pointOnePercentLowSlowestMean;     // slowestFramesRate(1)
};

void computeFrameTimeFigures(const FrameHistogram* histogram, FrameTimeFigures* figures);
