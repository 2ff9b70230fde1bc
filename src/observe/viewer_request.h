// What the VNC watcher asked the server for (encodings in order, quality,
// compression, pixel format, continuous updates) and what the server sent
// (the encodings of the rectangles, counted), for the first report and the
// results. The watching thread notes, the main thread describes and writes:
// every call takes the record's lock.
#pragma once

#include <stdint.h>
#include <stdio.h>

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
// not counted).
void countReceivedEncoding(int32_t encoding);
// A rectangle whose encoding could not be told.
void countUnidentifiedRectangle();
void noteContinuousUpdatesOn();
void countFenceAnswered();

// "viewer libvncclient asked for tight,zrle,…, quality 5, compression 3,
// 32-bit pixels (depth 24); the server sent tight 118, copyrect 2" (or
// "nothing yet"); false, and no text, before a request was sent.
bool describeViewer(char* text, size_t size);
void writeViewerRequest(FILE* out);
void writeViewerReceived(FILE* out);

// The name of an encoding or pseudo-encoding: "tight", "quality-level-5",
// "continuous-updates", or "encoding-N".
const char* encodingName(int32_t encoding, char* buffer, size_t size);
