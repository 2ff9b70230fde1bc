// The layer's own font, for the drivers without a font server (off-screen,
// Wayland): printable ASCII drawn on a 5 x 9 grid
// (7 rows above the baseline, 2 below) and doubled, so glyphs stand 14
// pixels tall in cells 12 pixels wide.
#pragma once

namespace layer {

constexpr int kGlyphScale = 2;
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 9;
constexpr int kGlyphRowsBelowBaseline = 2;
constexpr int kGlyphAdvance = (kGlyphColumns + 1) * kGlyphScale;
constexpr int kGlyphBytesPerRow = (kGlyphColumns * kGlyphScale + 7) / 8;
constexpr int kGlyphBytes = kGlyphBytesPerRow * kGlyphRows * kGlyphScale;

// One glyph in the form glBitmap takes: rows from the bottom up, the most
// significant bit leftmost, each row whole bytes (unpack alignment 1).
struct GlyphBitmap {
    int width;  // 0 x 0 for a code that draws nothing and only advances
    int height;
    float xOrigin;
    float yOrigin;
    float advance;
    unsigned char bits[kGlyphBytes];
};

// The glyph of a character code: 32..126 have shapes, every other code
// advances like a space.
void bitmapGlyph(unsigned code, GlyphBitmap* glyph);

// Fills count display lists from listBase with the glyphs of codes first..,
// in the current context (what wglUseFontBitmapsA asks of the drivers that
// draw with this font). False after fail().
bool compileGlyphLists(unsigned first, unsigned count, unsigned listBase);

}  // namespace layer
