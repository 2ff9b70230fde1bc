#include "marker_layout/marker_layout.h"

#include <math.h>

namespace {

// Grid rows and columns of the parts inside the one-cell black border.
constexpr int kClockRow = 1;
constexpr int kClockColumn = 1;
constexpr int kClockCells = kMarkerColumns - 2;     // 13 along the clock row
constexpr int kClockColumnCells = kMarkerRows - 2;  // 5 down the clock column
constexpr int kFirstDataRow = 2;
constexpr int kFirstDataColumn = 2;
constexpr int kDataColumns = kMarkerColumns - 3;  // 12
constexpr int kDataBits = 48;                     // 32 of number, 16 of check code

bool isBorder(int row, int column) {
    return row == 0 || row == kMarkerRows - 1 || column == 0 || column == kMarkerColumns - 1;
}

// What a cell other than a data cell holds: 1 white, 0 black.
int fixedCell(int row, int column) {
    if (isBorder(row, column)) {
        return 0;
    }
    if (row == kClockRow) {
        return (column - kClockColumn) % 2 == 0;
    }
    if (column == kClockColumn) {
        return (row - kClockRow) % 2 == 0;
    }
    return -1;  // a data cell
}

// The data bit that a cell holds, 0 (first) to 47.
int dataBitIndex(int row, int column) {
    return (row - kFirstDataRow) * kDataColumns + (column - kFirstDataColumn);
}

int dataBit(uint32_t number, uint16_t check, int index) {
    if (index < 32) {
        return (number >> (31 - index)) & 1;
    }
    return (check >> (47 - index)) & 1;
}

bool whiteAt(const MarkerPicture& picture, int x, int y) {
    const uint8_t* p = picture.pixels + (long)y * picture.rowBytes + (long)x * picture.pixelBytes;
    return p[picture.redOffset] + p[picture.greenOffset] + p[picture.blueOffset] >= 3 * 128;
}

// The cell's colour from the mean brightness of its middle, which lossy
// encodings disturb least. -1 when the middle lies outside the picture.
int sampleCell(const MarkerPicture& picture, const MarkerPlace& place, int row, int column) {
    const double centreX = place.left + (column + 0.5) * place.pitchX;
    const double centreY = place.top + (row + 0.5) * place.pitchY;
    const int x = (int)floor(centreX);
    const int y = (int)floor(centreY);
    const int reachX = (int)(place.pitchX / 4.0);
    const int reachY = (int)(place.pitchY / 4.0);
    if (x - reachX < 0 || y - reachY < 0 || x + reachX >= picture.width ||
        y + reachY >= picture.height) {
        return -1;
    }
    long sum = 0;
    long count = 0;
    for (int sy = y - reachY; sy <= y + reachY; ++sy) {
        const uint8_t* row_ = picture.pixels + (long)sy * picture.rowBytes;
        for (int sx = x - reachX; sx <= x + reachX; ++sx) {
            const uint8_t* p = row_ + (long)sx * picture.pixelBytes;
            sum += p[picture.redOffset] + p[picture.greenOffset] + p[picture.blueOffset];
            ++count;
        }
    }
    return sum >= count * 3 * 128 ? 1 : 0;
}

// Checks a candidate found on row y whose clock row starts at clockLeft
// with horizontal pitch pitchX: finds the clock row's top edge and the
// vertical pitch from the clock column, then reads the whole marker.
bool tryCandidate(const MarkerPicture& picture, int y, double clockLeft, double pitchX,
                  MarkerPlace* place, uint32_t* number) {
    const int x = (int)floor(clockLeft + pitchX / 2.0);
    if (x < 0 || x >= picture.width) {
        return false;
    }
    int top = y;
    while (top > 0 && whiteAt(picture, x, top - 1)) {
        --top;
    }
    // Down the clock column: white, black, white, black, white, then the border.
    int edge = top;
    for (int run = 0; run < kClockColumnCells; ++run) {
        const bool white = run % 2 == 0;
        const int start = edge;
        while (edge < picture.height && whiteAt(picture, x, edge) == white) {
            ++edge;
        }
        if (edge == start) {
            return false;
        }
    }
    const double pitchY = (edge - top) / (double)kClockColumnCells;
    if (pitchY < 0.8 || pitchY > 3.0 * pitchX || pitchX > 3.0 * pitchY) {
        return false;
    }
    const MarkerPlace candidate = {clockLeft - pitchX, top - pitchY, pitchX, pitchY};
    if (!readFrameMarker(picture, candidate, number)) {
        return false;
    }
    *place = candidate;
    return true;
}

}  // namespace

uint16_t markerCheckCode(uint32_t number) {
    uint16_t crc = 0xFFFF;
    for (int shift = 24; shift >= 0; shift -= 8) {
        crc ^= (uint16_t)(((number >> shift) & 0xFF) << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
        }
    }
    return crc;
}

void encodeFrameMarker(uint32_t number, MarkerCells* cells) {
    const uint16_t check = markerCheckCode(number);
    for (int row = 0; row < kMarkerRows; ++row) {
        for (int column = 0; column < kMarkerColumns; ++column) {
            const int fixed = fixedCell(row, column);
            cells->white[row][column] =
                (uint8_t)(fixed >= 0 ? fixed : dataBit(number, check, dataBitIndex(row, column)));
        }
    }
}

int markerCellPixels(int clientWidth, int clientHeight) {
    int side = kMarkerCellPixels;
    if (clientWidth / kMarkerColumns < side) {
        side = clientWidth / kMarkerColumns;
    }
    // The upper half only, clear of the status text in the lower-left corner.
    if (clientHeight / (2 * kMarkerRows) < side) {
        side = clientHeight / (2 * kMarkerRows);
    }
    return side > 0 ? side : 0;
}

bool readFrameMarker(const MarkerPicture& picture, const MarkerPlace& place, uint32_t* number) {
    uint32_t value = 0;
    uint16_t check = 0;
    for (int row = 0; row < kMarkerRows; ++row) {
        for (int column = 0; column < kMarkerColumns; ++column) {
            const int seen = sampleCell(picture, place, row, column);
            if (seen < 0) {
                return false;
            }
            const int fixed = fixedCell(row, column);
            if (fixed >= 0) {
                if (seen != fixed) {
                    return false;
                }
                continue;
            }
            const int index = dataBitIndex(row, column);
            if (index < 32) {
                value = (value << 1) | (uint32_t)seen;
            } else {
                check = (uint16_t)((check << 1) | seen);
            }
        }
    }
    if (markerCheckCode(value) != check) {
        return false;
    }
    *number = value;
    return true;
}

bool findFrameMarker(const MarkerPicture& picture, int x0, int y0, int x1, int y1,
                     MarkerPlace* place, uint32_t* number) {
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > picture.width ? picture.width : x1;
    y1 = y1 > picture.height ? picture.height : y1;
    // The last runs of a row, oldest first: a black border run, the 13
    // cells of the clock row and the border after it.
    constexpr int kRuns = kClockCells + 2;
    for (int y = y0; y < y1; ++y) {
        int starts[kRuns] = {};
        int lengths[kRuns] = {};
        bool whites[kRuns] = {};
        int completed = 0;
        int runStart = x0;
        bool runWhite = x0 < x1 && whiteAt(picture, x0, y);
        for (int x = x0 + 1; x <= x1; ++x) {
            const bool white = x < x1 && whiteAt(picture, x, y);
            if (x < x1 && white == runWhite) {
                continue;
            }
            for (int i = 0; i + 1 < kRuns; ++i) {
                starts[i] = starts[i + 1];
                lengths[i] = lengths[i + 1];
                whites[i] = whites[i + 1];
            }
            starts[kRuns - 1] = runStart;
            lengths[kRuns - 1] = x - runStart;
            whites[kRuns - 1] = runWhite;
            ++completed;
            runStart = x;
            runWhite = white;
            // The pattern ends on a black run: the border after the clock row.
            if (completed < kRuns || whites[kRuns - 1] || whites[0]) {
                continue;
            }
            int sum = 0;
            bool alternating = true;
            for (int i = 1; i <= kClockCells; ++i) {
                sum += lengths[i];
                alternating = alternating && whites[i] == (i % 2 == 1);
            }
            if (!alternating) {
                continue;
            }
            const double pitch = sum / (double)kClockCells;
            bool even = pitch >= 0.8 && lengths[0] >= pitch / 2 && lengths[kRuns - 1] >= pitch / 2;
            for (int i = 1; even && i <= kClockCells; ++i) {
                even = lengths[i] >= pitch / 2 && lengths[i] <= pitch * 1.5 + 1;
            }
            if (even && tryCandidate(picture, y, starts[1], pitch, place, number)) {
                return true;
            }
        }
    }
    return false;
}
