/*
 * Reduces a run's rates to their centre and, from two rates up, their scatter and the confidence
 * interval of the mean. The sums read the rates in place, while the median sorts a copy in the
 * caller's scratch, so the input keeps its order and nothing is allocated.
 */
#include "results/period_spread.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

// Entry i belongs to i + 1 degrees of freedom.
const double kStudentT95[30] = {12.706205, 4.302653, 3.182446, 2.776445, 2.570582, 2.446912,
                                2.364624,  2.306004, 2.262157, 2.228139, 2.200985, 2.178813,
                                2.160369,  2.144787, 2.131450, 2.119905, 2.109816, 2.100922,
                                2.093024,  2.085963, 2.079614, 2.073873, 2.068658, 2.063899,
                                2.059539,  2.055529, 2.051831, 2.048407, 2.045230, 2.042272};

}  // namespace

double studentT95(int degreesOfFreedom) {
    if (degreesOfFreedom < 1) {
        degreesOfFreedom = 1;
    }
    if (degreesOfFreedom <= 30) {
        return kStudentT95[degreesOfFreedom - 1];
    }
    // The normal quantile plus corrections in 1/d, 1/d² and 1/d³. For 31 it gives about 2.0395,
    // just below the table's last entry, so the two branches join smoothly.
    const double z = 1.959963984540054;
    const double d = degreesOfFreedom;
    const double z3 = z * z * z;
    const double z5 = z3 * z * z;
    const double z7 = z5 * z * z;
    return z + (z3 + z) / (4 * d) + (5 * z5 + 16 * z3 + 3 * z) / (96 * d * d) +
           (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * d * d * d);
}

void computePeriodSpread(const double* rates, int count, double* scratch, PeriodSpread* spread) {
    // Clearing first is what leaves the later figures at 0 on both early returns.
    memset(spread, 0, sizeof *spread);
    spread->periods = count;
    if (count <= 0) {
        spread->periods = 0;
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += rates[i];
    }
    const double mean = sum / count;
    spread->mean = mean;

    memcpy(scratch, rates, sizeof(double) * count);
    std::sort(scratch, scratch + count);
    // Five rates take index 2; four take the average of indexes 1 and 2.
    spread->median =
        count % 2 ? scratch[count / 2] : (scratch[count / 2 - 1] + scratch[count / 2]) / 2.0;
    if (count < 2) {
        return;
    }
    // Deviations from the mean rather than a running sum of squares, which
    // loses the small spread of large rates.
    double squares = 0.0;
    for (int i = 0; i < count; ++i) {
        const double deviation = rates[i] - mean;
        squares += deviation * deviation;
    }
    // The division by count - 1 needs the return above for a single rate. Rates 58, 60 and 62 give
    // squares of 8 and a deviation of 2; with t = 4.302653 the half width is about 4.97, so the
    // interval is 55.03 to 64.97.
    spread->standardDeviation = sqrt(squares / (count - 1));
    spread->coefficientOfVariation = mean > 0.0 ? spread->standardDeviation / mean : 0.0;
    const double halfWidth = studentT95(count - 1) * spread->standardDeviation / sqrt(count);
    spread->confidenceLow = mean - halfWidth;
    spread->confidenceHigh = mean + halfWidth;
}
