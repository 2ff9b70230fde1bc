// The breakdown, the CPU use and the machine in the summary block and the
// results file.
#pragma once

#include <stdio.h>

#include "results/run_summary.h"

// Fills the summary's parts, verdict inputs, verdict and reliability.
void computeBreakdownSummary(RunSummary* summary);

// The breakdown lines of the summary block (with --breakdown) and the
// warning line (when the result is unreliable).
void writeBreakdownSummary(FILE* stream, const RunSummary* summary);

// Why GPU busy has no figure; null when it has.
const char* gpuNotMeasuredReason();

// The results file's pieces: a period's breakdown fields (each line
// starting with ", "), the summary's and the machine's.
void writePeriodBreakdownJson(FILE* file, int index);
void writeSummaryBreakdownJson(FILE* file, const RunSummary* summary);
void writeMachineJson(FILE* file);
