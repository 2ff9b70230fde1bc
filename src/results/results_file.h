// The results file (--results=FILE): one JSON document per run, written to
// a temporary file beside FILE and renamed over it, so FILE is whole or not
// there at all. docs/results.md describes every field.
#pragma once

#include <stddef.h>

#include "platform/whole_file.h"
#include "results/run_summary.h"

constexpr int kResultsSchemaVersion = 2;

// False with the system's reason when the file could not be written.
bool writeResultsFile(OutputFile* output, const RunSummary* summary, char* reason,
                      size_t reasonSize);
