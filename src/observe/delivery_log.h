// The observer's frame log (--frame-log=FILE): one CSV line per delivered
// frame, with the time it was complete in the observer's picture on the
// monotonic clock (the clock of `orbitarium`'s own frame log) and, for a VNC
// server, what the updates since the last delivered frame cost: updates,
// bytes received and rectangles by encoding, Tight split by its two kinds.
// The watching thread adds lines to a fixed buffer; the main thread writes
// them out at every report and at the end, to a temporary file that takes
// FILE's place when the observation ends.
#pragma once

#include <stdint.h>

// The log's rectangle columns.
enum DeliveryColumn {
    kColumnRaw,
    kColumnCopyRect,
    kColumnRre,
    kColumnCoRre,
    kColumnHextile,
    kColumnZlib,
    kColumnTightJpeg,
    kColumnTightLossless,
    kColumnZlibHex,
    kColumnTrle,
    kColumnZrle,
    kColumnZywrle,
    kColumnUltra,
    kColumnOther,  // UltraZip, unknown numbers, rectangles not identified, Tight not told apart
    kDeliveryColumns
};

// The kinds of a Tight rectangle, from its compression-control byte.
enum class TightKind { notTight, jpeg, lossless, unknown };

struct DeliveredFrame {
    uint32_t number;
    double time;  // monotonic clock, seconds
    bool vnc;     // the columns below are known
    uint64_t updates;
    uint64_t bytes;
    uint32_t rectangles[kDeliveryColumns];
};

// The column of a rectangle of this encoding.
DeliveryColumn deliveryColumnOf(int32_t encoding, TightKind tight);

// Checks the path at start (as the results file's); false with the reason
// on standard error.
bool deliveryLogWritable(const char* path);
// Watching thread: one delivered frame; dropped (and counted) when the
// buffer is full.
void logDeliveredFrame(const DeliveredFrame& frame);
// Main thread: writes out the buffered lines.
void writeDeliveryLog();
// Main thread, at the end: writes out the rest and puts the log in place;
// false with the reason on standard error.
bool closeDeliveryLog();

struct OutputFile;
// The prepared file, to tell it from the results file; null when none.
const OutputFile* deliveryLogOutput();
