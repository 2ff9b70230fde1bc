// The frame marker: drawn over the scene by the frame driver, read back
// from the pixels of real frames, at every size down to the smallest client
// that holds it, in stereo and low-colour mode; and read again after the
// picture has been scaled or disturbed as remote encodings do.
#include "marker/frame_marker.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "frame/frame_driver.h"
#include "marker_layout/marker_layout.h"
#include "run_records.h"
#include "scene/eye_view.h"
#include "scene/scene_setup.h"
#include "scene/status_overlay.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"
#include "state/long_options.h"
#include "state/program_state.h"

using scene_test::GlTest;
using scene_test::Image;
using scene_test::Rgb;

namespace {

// A bottom-up RGB image read as a top-down picture.
MarkerPicture pictureOf(const Image& image) {
    // The stored rows run from the bottom up, so the picture starts at the last stored row and has
    // a negative stride: at 320 x 240 a row is 960 bytes and the start lies 239 * 960 bytes in.
    const int rowBytes = image.width * 3;
    // Only a pointer into the image's bytes is passed, so the image must stay alive for as long as
    // the picture is read.
    return MarkerPicture{image.rgb.data() + (size_t)(image.height - 1) * rowBytes,
                         image.width,
                         image.height,
                         -rowBytes,
                         3,
                         0,
                         1,
                         2};
}

// A read starts out as number 0, which is also a real frame's number, so only found tells a miss
// from frame 0.
struct Read {
    bool found = false;
    uint32_t number = 0;
    MarkerPlace place = {};
};

// The search gets the whole image and no hint of where the marker should be, so the place it
// returns is itself a result that the tests can check.
Read readMarker(const Image& image) {
    Read read;
    read.found = findFrameMarker(pictureOf(image), 0, 0, image.width, image.height, &read.place,
                                 &read.number);
    return read;
}

// Pure white pixels of the lower-left corner, where the status text goes.
int statusTextPixels(const Image& image) {
    // Rows count from the bottom, so at 240 x 180 this looks at y below 45 and x below 120. The
    // marker sits at the top, and its white cells stay out of the count.
    int count = 0;
    for (int y = 0; y < image.height / 4; ++y) {
        for (int x = 0; x < image.width / 2; ++x) {
            count += image.at(x, y) == Rgb({255, 255, 255});
        }
    }
    return count;
}

class FrameMarkerTest : public GlTest {
protected:
    // ASSERT_EQ returns from the function it stands in, which works only in one that returns void.
    // A caller that needs a result from here has to take it some other way.
    void openScene(int width, int height) {
        RunSettings.sphereSlices = RunSettings.sphereStacks = 8;
        openWindow(width, height);
        ASSERT_EQ(setupScene(WindowHandles.deviceContext), 0);
        seams::controls.captureFrames = true;
    }
    // One frame drawn the way drawFrame draws it, with the given number.
    Image frameWithNumber(uint32_t number) {
        // The order matters: the marker must overwrite the scene, and the status text comes last
        // and may overwrite the marker. The pixels are read from the back buffer before any swap,
        // after which its contents would be undefined.
        drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
        drawFrameMarkerNumber(number, ClientSize.clientWidth, ClientSize.clientHeight);
        drawStatusOverlay(ClientSize.clientWidth, ClientSize.clientHeight);
        return scene_test::backBufferImage();
    }
};

TEST_F(FrameMarkerTest, EveryNumberReadsBackFromTheDrawnFrame) {
    openScene(320, 240);
    // Values on both sides of the byte boundaries and of the top bit. 0xAAAAAAAA and 0x55555555
    // are complements, so between them each of the 32 bits is read once as 0 and once as 1.
    const uint32_t numbers[] = {0u,          1u,          2u,          255u,        256u,
                                65535u,      65536u,      16777215u,   16777216u,   0x7FFFFFFFu,
                                0x80000000u, 0xAAAAAAAAu, 0x55555555u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t number : numbers) {
        SCOPED_TRACE(number);
        const Read read = readMarker(frameWithNumber(number));
        ASSERT_TRUE(read.found);
        EXPECT_EQ(read.number, number);
        // An undisturbed frame has its cells on whole pixels, so place and pitch are compared
        // exactly, without a tolerance.
        EXPECT_EQ(read.place.left, 0.0);
        EXPECT_EQ(read.place.top, 0.0);
        EXPECT_EQ(read.place.pitchX, (double)kMarkerCellPixels);
        EXPECT_EQ(read.place.pitchY, (double)kMarkerCellPixels);
    }
}

TEST_F(FrameMarkerTest, CellsShrinkToFitSmallClientsDownToOnePixel) {
    struct Case {
        int width, height;
        int cellPixels;  // 0: the client cannot hold the marker
    };
    // The marker keeps to the upper half of the client.
    const Case cases[] = {{1240, 900, 6}, {90, 84, 6}, {89, 100, 5}, {100, 83, 5}, {30, 28, 2},
                          {15, 14, 1},    {14, 14, 0}, {15, 13, 0},  {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Each size needs a window of its own. The records are restored before openScene, which
        // then writes its sphere settings over the restored ones; the other way round they could
        // be lost.
        scene_test::closeGlWindow();
        restoreRunRecords();
        openScene(c.width, c.height);
        EXPECT_EQ(markerCellPixels(c.width, c.height), c.cellPixels);
        // On the smallest clients the status text would cover the marker.
        StatusText[0] = 0;
        const Image image = frameWithNumber(0x12345678u);
        const Read read = readMarker(image);
        if (c.cellPixels == 0) {
            // A client too small for the marker must also give no false find in the bare scene.
            EXPECT_FALSE(read.found);
            continue;
        }
        ASSERT_TRUE(read.found);
        EXPECT_EQ(read.number, 0x12345678u);
        EXPECT_EQ(read.place.pitchX, (double)c.cellPixels);
    }
}

TEST_F(FrameMarkerTest, LeavesTheGlStateAndTheRestOfThePictureAsTheSceneLeftThem) {
    openScene(200, 150);
    drawEyeView(GL_BACK, ClientSize.clientWidth, ClientSize.clientHeight);
    // The colour is neither black nor white, so a marker that left its own colour behind would
    // show. All three parts are exact in binary, which allows the equality checks below.
    glColor3f(0.25f, 0.5f, 0.75f);
    GLdouble projection[16], modelview[16], projectionAfter[16], modelviewAfter[16];
    GLint viewport[4], viewportAfter[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Image before = scene_test::backBufferImage();

    drawFrameMarkerNumber(0xFFFFFFFFu, ClientSize.clientWidth, ClientSize.clientHeight);

    glGetDoublev(GL_PROJECTION_MATRIX, projectionAfter);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelviewAfter);
    glGetIntegerv(GL_VIEWPORT, viewportAfter);
    // The matrices are compared byte for byte: the marker has to put back the very same values,
    // not recompute them nearly the same.
    EXPECT_EQ(memcmp(projection, projectionAfter, sizeof projection), 0);
    EXPECT_EQ(memcmp(modelview, modelviewAfter, sizeof modelview), 0);
    EXPECT_EQ(memcmp(viewport, viewportAfter, sizeof viewport), 0);
    // Each variable starts at a value its check refuses, such as -1 for the attribute depth
    // expected to be 0, so a query that wrote nothing would fail the test.
    GLint mode = 0, attribDepth = -1, projectionDepth = 0, modelviewDepth = 0, drawBuffer = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(mode, GL_PROJECTION);
    // An attribute stack at rest has depth 0, while a matrix stack at rest holds one matrix and
    // has depth 1. Higher figures would mean a push without its pop.
    EXPECT_EQ(attribDepth, 0);
    EXPECT_EQ(projectionDepth, 1);
    EXPECT_EQ(modelviewDepth, 1);
    EXPECT_EQ(drawBuffer, GL_BACK);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0], 0.25f);
    EXPECT_EQ(color[2], 0.75f);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    const Image after = scene_test::backBufferImage();
    const int markerWidth = kMarkerColumns * kMarkerCellPixels;
    // Rows count from the bottom, so the marker fills the rows from markerBottom up: with 7 rows
    // of 6 pixels in 150 that is y from 108, and x below 90.
    const int markerBottom = after.height - kMarkerRows * kMarkerCellPixels;
    int changedOutside = 0;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            const bool inside = x < markerWidth && y >= markerBottom;
            if (!inside) {
                changedOutside += after.at(x, y) != before.at(x, y);
            } else {
                const Rgb c = after.at(x, y);
                // Inside the marker every pixel is pure black or white: neither the scene nor its
                // lighting may show through.
                EXPECT_TRUE(c == Rgb({0, 0, 0}) || c == Rgb({255, 255, 255})) << c;
            }
        }
    }
    EXPECT_EQ(changedOutside, 0);
}

// Through drawFrame: the frames' numbers count up from 0, the status text
// is still drawn, in mono and in stereo; -l keeps its colours.
TEST_F(FrameMarkerTest, DrawnFramesCarryTheirNumbersWithTheStatusText) {
    struct Case {
        const char* name;
        int stereo, lowColor;
    };
    const Case cases[] = {{"mono", 0, 0}, {"stereo", 1, 0}, {"low colour", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_test::closeGlWindow();
        restoreRunRecords();
        restoreLongOptionDefaults();
        // The counter starts each case at 0, since the loop below expects the number read to equal
        // its own index.
        FrameMarker.nextFrameNumber = 0;
        RunSettings.stereoMode = c.stereo;
        RunSettings.lowColorMode = c.lowColor;
        RunSettings.sphereSlices = RunSettings.sphereStacks = 8;
        openWindow(240, 180);
        seams::controls.captureFrames = true;
        LongOptions.frameMarker = 1;
        for (uint32_t frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(drawFrame(1, scene_test::frameTarget()), 0);
            const Read read = readMarker(scene_test::shownFrame());
            ASSERT_TRUE(read.found) << "frame " << frame;
            EXPECT_EQ(read.number, frame);
        }
        strcpy(StatusText, "Measuring performance ...");
        ASSERT_EQ(drawFrame(0, scene_test::frameTarget()), 0);
        const Image marked = scene_test::shownFrame();
        EXPECT_GT(statusTextPixels(marked), 50) << "the status text is drawn over the scene";
        EXPECT_EQ(readMarker(marked).number, 3u);

        // The option is read for each frame, so switching it off between two frames is enough. The
        // status text stays set, which leaves white text in the plain picture for the comparison
        // of colours.
        LongOptions.frameMarker = 0;
        ASSERT_EQ(drawFrame(0, scene_test::frameTarget()), 0);
        const Image plain = scene_test::shownFrame();
        EXPECT_FALSE(readMarker(plain).found);
        EXPECT_EQ(FrameMarker.nextFrameNumber, 4u) << "frames without the marker are not counted";
        if (c.lowColor) {
            // Black and white are in the plain picture already (background
            // and text), so the marker adds no colour.
            const std::set<Rgb> plainColors = plain.colors();
            EXPECT_TRUE(plainColors.count(Rgb({0, 0, 0})) &&
                        plainColors.count(Rgb({255, 255, 255})));
            for (const Rgb& color : marked.colors()) {
                EXPECT_TRUE(plainColors.count(color)) << color;
            }
            EXPECT_LE(marked.colors().size(), plainColors.size());
        }
    }
}

// A picture as a viewer may get it: resampled by factor (nearest pixel, or
// the mean of the source pixels the target pixel covers), then disturbed.
Image resampled(const Image& source, double factor, bool averaged) {
    Image target;
    target.width = (int)(source.width * factor);
    target.height = (int)(source.height * factor);
    target.rgb.resize((size_t)target.width * target.height * 3);
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            int sum[3] = {0, 0, 0}, count = 0;
            // Target pixel x begins at source pixel x / factor. Averaged at 0.75, targets 0, 1 and
            // 2 cover source pixels 0, 1 and 2 to 3.
            const int x0 = (int)(x / factor), y0 = (int)(y / factor);
            // At least one source pixel is taken even when enlarging: at factor 2, target 0 would
            // otherwise cover 0 up to 0, and the division by count below would be by zero.
            const int x1 = averaged ? std::max(x0 + 1, (int)((x + 1) / factor)) : x0 + 1;
            const int y1 = averaged ? std::max(y0 + 1, (int)((y + 1) / factor)) : y0 + 1;
            for (int sy = y0; sy < y1 && sy < source.height; ++sy) {
                for (int sx = x0; sx < x1 && sx < source.width; ++sx) {
                    const Rgb c = source.at(sx, sy);
                    sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, ++count;
                }
            }
            for (int k = 0; k < 3; ++k) {
                target.rgb[((size_t)y * target.width + x) * 3 + k] = (uint8_t)(sum[k] / count);
            }
        }
    }
    return target;
}

void disturb(Image* image, int noise, unsigned seed) {
    // The fixed seed gives the same noise on every run with the same C library, so a failure can
    // be repeated.
    srand(seed);
    for (uint8_t& byte : image->rgb) {
        // The shift is between -noise and +noise: for 60, rand() % 121 - 60. For 0 it is rand() %
        // 1, which leaves the byte as it was.
        const int value = byte + rand() % (2 * noise + 1) - noise;
        // Clamped before the cast, which would wrap: black shifted by -5 would turn into 251,
        // nearly white.
        byte = (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

TEST_F(FrameMarkerTest, ReadsThroughScalingAndNoiseButNotThroughAFlippedCell) {
    openScene(320, 240);
    const Image frame = frameWithNumber(0x00C0FFEEu);
    struct Case {
        double factor;
        bool averaged;
        int noise;
    };
    const Case cases[] = {{1.0, false, 60}, {0.5, true, 0},   {0.5, false, 30},
                          {0.75, true, 40}, {1.5, false, 40}, {2.0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << " noise " << c.noise);
        Image seen = resampled(frame, c.factor, c.averaged);
        disturb(&seen, c.noise, 7);
        const Read read = readMarker(seen);
        ASSERT_TRUE(read.found);
        EXPECT_EQ(read.number, 0x00C0FFEEu);
        // The pitch follows the scaling, to half a pixel: at 0.75 the 6-pixel cells come out 4.5
        // wide.
        EXPECT_NEAR(read.place.pitchX, kMarkerCellPixels * c.factor, 0.5);
    }

    // One data cell changed, as a torn or partly covered marker would be:
    // the check code no longer matches.
    Image torn = frame;
    // The place comes from the whole frame, so the read below looks at the right grid and can only
    // fail on what the cells say.
    const MarkerPlace place = readMarker(frame).place;
    // Inverts the cell in row 3, column 5, both counted from 0 at the top left. The row is turned
    // round for the bottom-up image: at height 240 its first line is 239 - 18 = 221.
    for (int y = 0; y < kMarkerCellPixels; ++y) {
        for (int x = 0; x < kMarkerCellPixels; ++x) {
            uint8_t* p =
                &torn.rgb[((size_t)(torn.height - 1 - (3 * kMarkerCellPixels + y)) * torn.width +
                           (5 * kMarkerCellPixels + x)) *
                          3];
            p[0] = p[1] = p[2] = (uint8_t)(255 - p[0]);
        }
    }
    uint32_t number = 0;
    // Both ways in must refuse it: reading at a known place, and searching the whole picture.
    EXPECT_FALSE(readFrameMarker(pictureOf(torn), place, &number));
    EXPECT_FALSE(readMarker(torn).found);
}

}  // namespace
