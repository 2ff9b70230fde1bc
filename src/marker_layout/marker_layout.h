// The frame marker's layout: a frame number as a grid of black and white
// cells, and the reading of it back from a picture. Used by the program,
// which draws it, and by orbitarium-observe and the tests, which read it.
// docs/frame-marker.md describes the layout.
#pragma once

#include <stdint.h>

// The whole grid, its black border included, in cells.
constexpr int kMarkerColumns = 15;
constexpr int kMarkerRows = 7;
// Cell side in pixels on a client that holds the marker at this size.
constexpr int kMarkerCellPixels = 6;

// One byte per cell, 1 for white, rows from the top.
struct MarkerCells {
    uint8_t white[kMarkerRows][kMarkerColumns];
};

// CRC-16/CCITT-FALSE of the number's four bytes, most significant first.
uint16_t markerCheckCode(uint32_t number);

void encodeFrameMarker(uint32_t number, MarkerCells* cells);

// The cell side for a client area: kMarkerCellPixels, or the largest with
// which the marker fits the client's width and the upper half of its
// height; 0 when not even one-pixel cells fit.
int markerCellPixels(int clientWidth, int clientHeight);

// A picture to read from: rows from the top, `rowBytes` apart, each pixel
// `pixelBytes` long with its red, green and blue bytes at the given offsets.
struct MarkerPicture {
    const uint8_t* pixels;
    int width;
    int height;
    int rowBytes;
    int pixelBytes;
    int redOffset;
    int greenOffset;
    int blueOffset;
};

// Where a marker lies in a picture: the top-left corner of the grid (its
// border included) and the cell pitch in each direction, in pixels; a scaled
// picture gives pitches that are not whole numbers.
struct MarkerPlace {
    double left;
    double top;
    double pitchX;
    double pitchY;
};

// Reads the marker at a known place: true and the number when every clock
// and border cell is as drawn and the check code matches.
bool readFrameMarker(const MarkerPicture& picture, const MarkerPlace& place, uint32_t* number);

// Searches the picture, or the box [x0, x1) x [y0, y1) of it, for a
// readable marker; true with its place and number when one is found.
bool findFrameMarker(const MarkerPicture& picture, int x0, int y0, int x1, int y1,
                     MarkerPlace* place, uint32_t* number);
