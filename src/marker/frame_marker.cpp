/*
 * Draws a number as a grid of black and white cells in the top-left corner of the back buffer,
 * using the marker layout's cell size and encoding. drawFrameMarker checks the option and keeps
 * the running number; drawFrameMarkerNumber does the drawing and leaves the counter alone.
 */
#include "marker/frame_marker.h"

#include "marker_layout/marker_layout.h"
#include "platform/platform.h"
#include "state/long_options.h"

FrameMarkerRecord FrameMarker = {0};

void drawFrameMarker(int clientWidth, int clientHeight) {
    if (!LongOptions.frameMarker) {
        return;
    }
    drawFrameMarkerNumber(FrameMarker.nextFrameNumber, clientWidth, clientHeight);
    // Advances even when the area was too small for a marker, so the numbers stay in step with the
    // frames.
    FrameMarker.nextFrameNumber += 1;
}

void drawFrameMarkerNumber(uint32_t number, int clientWidth, int clientHeight) {
    const int width = clientWidth;
    const int height = clientHeight;
    const int side = markerCellPixels(width, height);
    // Returns before any state is pushed, so there is nothing to restore.
    if (side == 0) {
        return;
    }
    MarkerCells cells;
    encodeFrameMarker(number, &cells);

    // Whatever the scene left: draw buffer, enables, colour, matrix mode,
    // viewport; all of it comes back with the pop.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT |
                 GL_VIEWPORT_BIT);
    glDrawBuffer(GL_BACK);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    // Window pixels, y up: integer corners cover whole pixels exactly.
    glMatrixMode(GL_PROJECTION);
    // The attribute stack does not save matrix contents, so each matrix is pushed on its own.
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, (GLdouble)width, 0.0, (GLdouble)height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glBegin(GL_QUADS);
    glColor3f(0.0f, 0.0f, 0.0f);
    const GLint top = height;
    // With y up, rows count down from the top: height 600 and side 4 give 600 - 7 * 4 = 572.
    const GLint bottom = height - kMarkerRows * side;
    glVertex2i(0, bottom);
    glVertex2i(kMarkerColumns * side, bottom);
    glVertex2i(kMarkerColumns * side, top);
    glVertex2i(0, top);
    // White goes over the black backdrop by drawing order alone, as the depth test is off.
    glColor3f(1.0f, 1.0f, 1.0f);
    // One quad for each run of white cells along a row.
    for (int row = 0; row < kMarkerRows; ++row) {
        const GLint cellTop = height - row * side;
        int column = 0;
        while (column < kMarkerColumns) {
            if (!cells.white[row][column]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < kMarkerColumns && cells.white[row][column]) {
                ++column;
            }
            glVertex2i(first * side, cellTop - side);
            glVertex2i(column * side, cellTop - side);
            glVertex2i(column * side, cellTop);
            glVertex2i(first * side, cellTop);
        }
    }
    glEnd();

    // Modelview is still the current mode, so it is popped first; glPopAttrib comes last because
    // it brings back the scene's matrix mode.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}
