// What the VNC watcher asked the server for (encodings in order, quality,
// compression, pixel format, continuous updates) and what the server sent
// (the encodings of the rectangles, counted), for the first report and the
// results. The watching thread notes, the main thread describes and writes:
// every call takes the record's lock.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "observe/delivery_log.h"

struct ViewerPixels {
    int bitsPerPixel;
    int depth;
    bool bigEndian;
    bool trueColour;
    int redMax, greenMax, blueMax;
    int redShift, greenShift, blueShift;
};

// The request as sent: every encoding number of the SetEncodings message
// in its order, and the pixel format of SetPixelFormat.
void noteViewerRequest(const int32_t* encodings, int count, const ViewerPixels& pixels);
// One rectangle of an update in the given encoding (pseudo-encodings are
// not counted); a Tight one of the given kind.
void countReceivedEncoding(int32_t encoding, TightKind tight);
// The bytes taken from the server so far, every message counted; unknown
// where the system does not tell.
void noteBytesReceived(uint64_t bytes);
// A rectangle whose encoding could not be told.
void countUnidentifiedRectangle();
void noteContinuousUpdatesOn();
void countFenceAnswered();

// "viewer libvncclient asked for tight,zrle,…, quality 5, compression 3,
// 32-bit pixels (depth 24); the server sent tight 118 (JPEG 100, lossless
// 18), copyrect 2" (or
// "nothing yet"); false, and no text, before a request was sent.
bool describeViewer(char* text, size_t size);
void writeViewerRequest(FILE* out);
// What was received, with bytes per second and per delivered frame over
// the observation's seconds.
void writeViewerReceived(FILE* out, double seconds, uint64_t delivered);

// The name of an encoding or pseudo-encoding: "tight", "quality-level-5",
// "continuous-updates", or "encoding-N".
const char* encodingName(int32_t encoding, char* buffer, size_t size);
// Pseudo-encodings (a server announcing an extension, no pixels) are
// negative; UltraZip, negative too, is a real one.
bool isPseudoEncoding(int32_t encoding);
