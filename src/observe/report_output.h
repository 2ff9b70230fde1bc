// Standard output of the observer: its report lines, written by a thread
// of their own. The main thread only queues a line, so a reader that stops
// reading (a full pipe, a stopped terminal) never holds the deadlines or
// the signals; lines that find the queue full are dropped and counted.
#pragma once

#include <stddef.h>

// Starts the writing thread; false when it cannot be started (lines are
// then written by queueReportLine itself, as before).
bool startReportOutput();
// Queues one line (with its line break); never waits for the reader.
void queueReportLine(const char* line, size_t length);
// Waits up to `seconds` for the queued lines to be written. Warns on
// standard error when lines could not be written because nobody read them.
void finishReportOutput(double seconds);
