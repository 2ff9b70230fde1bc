// The spread of per-period frame rates across a run: mean, median, sample
// standard deviation, coefficient of variation and the 95 % confidence
// interval of the mean (Student's t with n - 1 degrees of freedom).
#pragma once

struct PeriodSpread {
    int periods;  // rates counted
    double mean;
    double median;
    double standardDeviation;  // valid when periods >= 2
    double coefficientOfVariation;
    double confidenceLow;  // valid when periods >= 2
    double confidenceHigh;
};

// Two-sided 95 % quantile of Student's t with the given degrees of freedom
// (at least 1): a table up to 30, a Cornish-Fisher expansion beyond (within
// 2e-6 of the exact value).
double studentT95(int degreesOfFreedom);

// rates: count finite values; scratch: room for count doubles, reordered
// freely. With no rates every figure is 0.
void computePeriodSpread(const double* rates, int count, double* scratch, PeriodSpread* spread);
