/*
 * Draws the scene at a known animation step, reads the back buffer into memory and checks it in
 * two ways: single pixels against the colour ranges that expectPicture computes, and the status
 * text's cells for white. Both checks feed one tally, whose first failure becomes the reported
 * reason. The shared animation state is replaced for the drawing and put back before the result is
 * noted.
 */
#include "frame/picture_check.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/platform.h"
#include "results/validation_result.h"
#include "scene/animation.h"
#include "scene/expected_picture.h"
#include "scene/eye_view.h"
#include "scene/scene_state.h"
#include "scene/status_overlay.h"
#include "state/program_state.h"
#include "state/scene_constants.h"

namespace {

// A text pixel is the overlay's white.
constexpr int kWhiteAtLeast = 250;

struct Picture {
    int width;
    int height;
    std::vector<unsigned char> rgb;  // rows bottom-up
    // Rows are packed without padding: in a picture 4 wide, pixel (1, 2) starts at byte (2 * 4 +
    // 1) * 3 = 27. There is no range check, so callers must keep x and y inside the picture.
    const unsigned char* at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

// The status text's glyph advances in pixels, from the raster position
// that each glyph list moves on; nothing is drawn.
void measureGlyphAdvances(const char* text, int width, int height, int* advances) {
    // These three groups hold the raster position, the colour mask and the depth test switch,
    // which are what this function changes; the pop at the end restores them for the next frame.
    glPushAttrib(GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    GLfloat aspectX, aspectY;
    computeAspectFactors(width, height, &aspectX, &aspectY);
    glRasterPos3f(aspectX * -0.95f, aspectY * -0.95f, -1.5f);
    for (size_t i = 0; text[i] != '\0'; ++i) {
        GLfloat before[4], after[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
        glCallList(SceneResources.fontListBase + (unsigned char)text[i]);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        // Adding a half before the cut rounds to the nearest pixel: an advance of 7.6 becomes 8.
        advances[i] = (int)(after[0] - before[0] + 0.5f);
    }
    glPopAttrib();
}

struct Tally {
    int compared = 0;
    int failed = 0;
    char first[kValidationReasonSize] = "";
};

// Only the first failure writes its text, later ones just raise the count. As probes are compared
// before text cells, a failed probe is named ahead of a failed cell.
void fail(Tally* tally, const char* what) {
    if (tally->failed++ == 0) {
        snprintf(tally->first, sizeof tally->first, "%s", what);
    }
}

// Counts as one comparison and at most one failure, since the first colour channel out of its
// range ends it. Both ends of a range are allowed values.
void compareProbe(const Picture& picture, const PictureProbe& probe, Tally* tally) {
    tally->compared += 1;
    const unsigned char* got = picture.at(probe.x, probe.y);
    for (int c = 0; c < 3; ++c) {
        if (got[c] < probe.low[c] || got[c] > probe.high[c]) {
            char sphere[64];
            describeSphere(probe.sphere, sphere, sizeof sphere);
            char what[kValidationReasonSize];
            snprintf(what, sizeof what,
                     "%s %s at pixel (%d, %d) from the lower left: expected red %d..%d, green "
                     "%d..%d, blue %d..%d, got (%d, %d, %d)",
                     probe.kind == ProbeKind::sphereCentre ? "the lit centre of"
                                                           : "the background just outside",
                     sphere, probe.x, probe.y, probe.low[0], probe.high[0], probe.low[1],
                     probe.high[1], probe.low[2], probe.high[2], got[0], got[1], got[2]);
            fail(tally, what);
            return;
        }
    }
}

// The right and top edges are exclusive and the rectangle is clipped to the picture, so one that
// is empty or lies outside gives false. All three channels must be bright: (255, 255, 0) is not
// white.
bool whiteIn(const Picture& picture, int left, int right, int bottom, int top) {
    for (int y = bottom < 0 ? 0 : bottom; y < top && y < picture.height; ++y) {
        for (int x = left < 0 ? 0 : left; x < right && x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            if (p[0] >= kWhiteAtLeast && p[1] >= kWhiteAtLeast && p[2] >= kWhiteAtLeast) {
                return true;
            }
        }
    }
    return false;
}

// Every glyph with ink leaves white in its cell, the cells running on from
// the text's origin by the font's advances, as far as the window reaches.
int checkTextCells(const Picture& picture, const char* text, const int* advances, int originX,
                   int bottom, int top, Tally* tally) {
    int cells = 0;
    int x = originX;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // The text runs on past a narrow window's right edge.
        if (text[i] != ' ' && x + advances[i] <= picture.width) {
            cells += 1;
            tally->compared += 1;
            // A glyph without a positive advance has no cell to search and fails at once.
            if (advances[i] <= 0 || !whiteIn(picture, x, x + advances[i], bottom, top)) {
                char what[kValidationReasonSize];
                snprintf(what, sizeof what,
                         "the status text's character %zu ('%c') in the cell from x %d to %d, y "
                         "%d to %d: expected white, found none",
                         i + 1, text[i], x, x + advances[i] - 1, bottom, top - 1);
                fail(tally, what);
            }
        }
        // Moves on for spaces and skipped cells too, or the later cells would be misplaced. From
        // origin 10 with advances 8 and 8 the cells are 10 to 17 and 18 to 25; in a picture 24
        // wide the second is skipped, as 26 > 24.
        x += advances[i];
    }
    return cells;
}

void readPicture(Picture* picture, int width, int height) {
    picture->width = width;
    picture->height = height;
    picture->rgb.assign((size_t)picture->width * picture->height * 3, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // With the default alignment of 4, a row of 5 pixels would take 16 bytes instead of 15, which
    // breaks the indexing of at() and writes past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, picture->width, picture->height, GL_RGB, GL_UNSIGNED_BYTE,
                 picture->rgb.data());
    glPopClientAttrib();
}

}  // namespace

// Must run after the scene set-up, whose glyph lists it calls, and before the swap, because the
// picture is read from the back buffer.
void validatePicture(int width, int height) {
    const AnimationStateRecord kept = AnimationState;
    // Fixed start values make the picture the same whatever state the run itself starts from.
    AnimationState = {-3.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kValidationStep; ++i) {
        advanceAnimation();
    }
    drawEyeView(GL_BACK, width, height);
    drawStatusOverlay(width, height);
    Picture picture;
    readPicture(&picture, width, height);

    const char* text = StatusText;
    // One entry more than there are characters, so the array is not empty even for an empty text.
    std::vector<int> advances(strlen(text) + 1, 0);
    measureGlyphAdvances(text, width, height, advances.data());
    int widest = 0;
    int textWidth = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        widest = advances[i] > widest ? advances[i] : widest;
        textWidth += advances[i];
    }
    double originX, originY;
    statusTextOrigin(picture.width, picture.height, &originX, &originY);
    // A glyph reaches below its origin by less than one advance, and above
    // it by less than three.
    const int textLeft = (int)originX;
    // The widest advance stands in for the glyph height. With the origin at y 12 and a widest
    // advance of 9 the search covers rows 3 to 38; with the origin at y 5 the bottom is held at 0.
    const int textBottom = (int)originY > widest ? (int)originY - widest : 0;
    const int textTop = (int)originY + 3 * widest;

    PictureView view;
    view.width = picture.width;
    view.height = picture.height;
    view.slices = RunSettings.sphereSlices;
    view.stacks = RunSettings.sphereStacks;
    view.lowColor = RunSettings.lowColorMode;
    // Copied after the steps and before the restore, so the expectation is computed for the state
    // that was drawn.
    view.state = AnimationState;
    // The box handed to expectPicture is two pixels larger on each side than the area searched for
    // white, so its left and bottom can be negative.
    view.textLeft = textLeft - 2;
    view.textRight = textLeft + textWidth + 2;
    view.textBottom = textBottom - 2;
    view.textTop = textTop + 2;
    // Room for two probes per sphere. Only the first count entries are compared below.
    std::vector<PictureProbe> probes(2 * kSphereCount);
    const int count = expectPicture(view, probes.data(), (int)probes.size());

    ValidationResultRecord result = ValidationResultRecord();
    result.checked = 1;
    result.animationStep = kValidationStep;
    Tally tally;
    for (int i = 0; i < count; ++i) {
        compareProbe(picture, probes[i], &tally);
        if (probes[i].kind == ProbeKind::sphereCentre) {
            result.sphereCentres += 1;
        } else {
            result.backgroundPixels += 1;
        }
    }
    result.textCells =
        checkTextCells(picture, text, advances.data(), textLeft, textBottom, textTop, &tally);
    // An early return added above this line would leave the run to start from the validation
    // state.
    AnimationState = kept;

    result.failedChecks = tally.failed;
    // Without one sphere centre to compare, the check fails even if every other comparison held,
    // and this reason takes precedence over the tally's.
    if (result.sphereCentres == 0) {
        snprintf(result.reason, sizeof result.reason,
                 "no sphere's centre can be told apart at %d x %d with %d x %d slices and "
                 "stacks: a larger window or more polygons would tell",
                 picture.width, picture.height, RunSettings.sphereSlices,
                 RunSettings.sphereStacks);
    } else if (tally.failed > 0) {
        snprintf(result.reason, sizeof result.reason, "%d of %d checks: %s", tally.failed,
                 tally.compared, tally.first);
    }
    // The reason doubles as the verdict: it stays empty only if neither branch above wrote one.
    result.passed = result.reason[0] == '\0';
    if (result.passed) {
        fprintf(stderr, "Validation: passed\n");
    } else {
        fprintf(stderr, "Validation: failed: %s\n", result.reason);
    }
    noteValidation(result);
}
