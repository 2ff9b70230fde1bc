/*
 * Holds a font as character drawings in the source, turns single characters into bitmaps and
 * records runs of them as OpenGL display lists. The table is checked while compiling, so the code
 * that reads it can index rows and columns without checks of its own. At run time
 * compileGlyphLists asks bitmapGlyph for one glyph at a time in a local buffer and hands that to
 * glBitmap between glNewList and glEndList. The table is constant and nothing else is kept here
 * between calls; the lists live in the OpenGL context, which must be current before they are
 * compiled.
 */
#include "platform/linux/bitmap_font.h"

#include <GL/gl.h>
#include <string.h>

#include "platform/linux/layer.h"

namespace layer {

namespace {

// Codes 32..126, each as rows from the top: '#' is a lit pixel. The last
// two rows lie below the baseline and hold the descenders.
// clang-format off
constexpr const char* kGlyphs[95][kGlyphRows] = {
    {"     ",  // ' '
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     "},
    {"  #  ",  // '!'
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "     ",
     "  #  ",
     "     ",
     "     "},
    {" # # ",  // '"'
     " # # ",
     " # # ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     "},
    {" # # ",  // '#'
     " # # ",
     "#####",
     " # # ",
     "#####",
     " # # ",
     " # # ",
     "     ",
     "     "},
    {"  #  ",  // '$'
     " ####",
     "# #  ",
     " ### ",
     "  # #",
     "#### ",
     "  #  ",
     "     ",
     "     "},
    {"##   ",  // '%'
     "##  #",
     "   # ",
     "  #  ",
     " #   ",
     "#  ##",
     "   ##",
     "     ",
     "     "},
    {" #   ",  // '&'
     "# #  ",
     "# #  ",
     " #   ",
     "# # #",
     "#  # ",
     " ## #",
     "     ",
     "     "},
    {"  #  ",  // '\''
     "  #  ",
     " #   ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     "},
    {"   # ",  // '('
     "  #  ",
     " #   ",
     " #   ",
     " #   ",
     "  #  ",
     "   # ",
     "     ",
     "     "},
    {" #   ",  // ')'
     "  #  ",
     "   # ",
     "   # ",
     "   # ",
     "  #  ",
     " #   ",
     "     ",
     "     "},
    {"     ",  // '*'
     "  #  ",
     "# # #",
     " ### ",
     "# # #",
     "  #  ",
     "     ",
     "     ",
     "     "},
    {"     ",  // '+'
     "  #  ",
     "  #  ",
     "#####",
     "  #  ",
     "  #  ",
     "     ",
     "     ",
     "     "},
    {"     ",  // ','
     "     ",
     "     ",
     "     ",
     "     ",
     "  ## ",
     "  ## ",
     "   # ",
     "  #  "},
    {"     ",  // '-'
     "     ",
     "     ",
     "#####",
     "     ",
     "     ",
     "     ",
     "     ",
     "     "},
    {"     ",  // '.'
     "     ",
     "     ",
     "     ",
     "     ",
     " ##  ",
     " ##  ",
     "     ",
     "     "},
    {"     ",  // '/'
     "    #",
     "   # ",
     "  #  ",
     " #   ",
     "#    ",
     "     ",
     "     ",
     "     "},
    {" ### ",  // '0'
     "#   #",
     "#  ##",
     "# # #",
     "##  #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"  #  ",  // '1'
     " ##  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     " ### ",
     "     ",
     "     "},
    {" ### ",  // '2'
     "#   #",
     "    #",
     "   # ",
     "  #  ",
     " #   ",
     "#####",
     "     ",
     "     "},
    {"#####",  // '3'
     "   # ",
     "  #  ",
     "   # ",
     "    #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"   # ",  // '4'
     "  ## ",
     " # # ",
     "#  # ",
     "#####",
     "   # ",
     "   # ",
     "     ",
     "     "},
    {"#####",  // '5'
     "#    ",
     "#### ",
     "    #",
     "    #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"  ## ",  // '6'
     " #   ",
     "#    ",
     "#### ",
     "#   #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"#####",  // '7'
     "    #",
     "   # ",
     "  #  ",
     " #   ",
     " #   ",
     " #   ",
     "     ",
     "     "},
    {" ### ",  // '8'
     "#   #",
     "#   #",
     " ### ",
     "#   #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {" ### ",  // '9'
     "#   #",
     "#   #",
     " ####",
     "    #",
     "   # ",
     " ##  ",
     "     ",
     "     "},
    {"     ",  // ':'
     " ##  ",
     " ##  ",
     "     ",
     " ##  ",
     " ##  ",
     "     ",
     "     ",
     "     "},
    {"     ",  // ';'
     " ##  ",
     " ##  ",
     "     ",
     " ##  ",
     " ##  ",
     "  #  ",
     " #   ",
     "     "},
    {"    #",  // '<'
     "   # ",
     "  #  ",
     " #   ",
     "  #  ",
     "   # ",
     "    #",
     "     ",
     "     "},
    {"     ",  // '='
     "     ",
     "#####",
     "     ",
     "#####",
     "     ",
     "     ",
     "     ",
     "     "},
    {"#    ",  // '>'
     " #   ",
     "  #  ",
     "   # ",
     "  #  ",
     " #   ",
     "#    ",
     "     ",
     "     "},
    {" ### ",  // '?'
     "#   #",
     "    #",
     "   # ",
     "  #  ",
     "     ",
     "  #  ",
     "     ",
     "     "},
    {" ### ",  // '@'
     "#   #",
     "    #",
     " ## #",
     "# # #",
     "# # #",
     " ### ",
     "     ",
     "     "},
    {" ### ",  // 'A'
     "#   #",
     "#   #",
     "#####",
     "#   #",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {"#### ",  // 'B'
     "#   #",
     "#   #",
     "#### ",
     "#   #",
     "#   #",
     "#### ",
     "     ",
     "     "},
    {" ### ",  // 'C'
     "#   #",
     "#    ",
     "#    ",
     "#    ",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"###  ",  // 'D'
     "#  # ",
     "#   #",
     "#   #",
     "#   #",
     "#  # ",
     "###  ",
     "     ",
     "     "},
    {"#####",  // 'E'
     "#    ",
     "#    ",
     "#### ",
     "#    ",
     "#    ",
     "#####",
     "     ",
     "     "},
    {"#####",  // 'F'
     "#    ",
     "#    ",
     "#### ",
     "#    ",
     "#    ",
     "#    ",
     "     ",
     "     "},
    {" ### ",  // 'G'
     "#   #",
     "#    ",
     "# ###",
     "#   #",
     "#   #",
     " ####",
     "     ",
     "     "},
    {"#   #",  // 'H'
     "#   #",
     "#   #",
     "#####",
     "#   #",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {" ### ",  // 'I'
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     " ### ",
     "     ",
     "     "},
    {"  ###",  // 'J'
     "   # ",
     "   # ",
     "   # ",
     "   # ",
     "#  # ",
     " ##  ",
     "     ",
     "     "},
    {"#   #",  // 'K'
     "#  # ",
     "# #  ",
     "##   ",
     "# #  ",
     "#  # ",
     "#   #",
     "     ",
     "     "},
    {"#    ",  // 'L'
     "#    ",
     "#    ",
     "#    ",
     "#    ",
     "#    ",
     "#####",
     "     ",
     "     "},
    {"#   #",  // 'M'
     "## ##",
     "# # #",
     "# # #",
     "#   #",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {"#   #",  // 'N'
     "#   #",
     "##  #",
     "# # #",
     "#  ##",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {" ### ",  // 'O'
     "#   #",
     "#   #",
     "#   #",
     "#   #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"#### ",  // 'P'
     "#   #",
     "#   #",
     "#### ",
     "#    ",
     "#    ",
     "#    ",
     "     ",
     "     "},
    {" ### ",  // 'Q'
     "#   #",
     "#   #",
     "#   #",
     "# # #",
     "#  # ",
     " ## #",
     "     ",
     "     "},
    {"#### ",  // 'R'
     "#   #",
     "#   #",
     "#### ",
     "# #  ",
     "#  # ",
     "#   #",
     "     ",
     "     "},
    {" ####",  // 'S'
     "#    ",
     "#    ",
     " ### ",
     "    #",
     "    #",
     "#### ",
     "     ",
     "     "},
    {"#####",  // 'T'
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "     ",
     "     "},
    {"#   #",  // 'U'
     "#   #",
     "#   #",
     "#   #",
     "#   #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"#   #",  // 'V'
     "#   #",
     "#   #",
     "#   #",
     "#   #",
     " # # ",
     "  #  ",
     "     ",
     "     "},
    {"#   #",  // 'W'
     "#   #",
     "#   #",
     "# # #",
     "# # #",
     "# # #",
     " # # ",
     "     ",
     "     "},
    {"#   #",  // 'X'
     "#   #",
     " # # ",
     "  #  ",
     " # # ",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {"#   #",  // 'Y'
     "#   #",
     " # # ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "     ",
     "     "},
    {"#####",  // 'Z'
     "    #",
     "   # ",
     "  #  ",
     " #   ",
     "#    ",
     "#####",
     "     ",
     "     "},
    {" ### ",  // '['
     " #   ",
     " #   ",
     " #   ",
     " #   ",
     " #   ",
     " ### ",
     "     ",
     "     "},
    {"     ",  // '\\'
     "#    ",
     " #   ",
     "  #  ",
     "   # ",
     "    #",
     "     ",
     "     ",
     "     "},
    {" ### ",  // ']'
     "   # ",
     "   # ",
     "   # ",
     "   # ",
     "   # ",
     " ### ",
     "     ",
     "     "},
    {"  #  ",  // '^'
     " # # ",
     "#   #",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     "},
    {"     ",  // '_'
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "#####",
     "     "},
    {" #   ",  // '`'
     "  #  ",
     "   # ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     ",
     "     "},
    {"     ",  // 'a'
     "     ",
     " ### ",
     "    #",
     " ####",
     "#   #",
     " ####",
     "     ",
     "     "},
    {"#    ",  // 'b'
     "#    ",
     "# ## ",
     "##  #",
     "#   #",
     "#   #",
     "#### ",
     "     ",
     "     "},
    {"     ",  // 'c'
     "     ",
     " ### ",
     "#    ",
     "#    ",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"    #",  // 'd'
     "    #",
     " ## #",
     "#  ##",
     "#   #",
     "#   #",
     " ####",
     "     ",
     "     "},
    {"     ",  // 'e'
     "     ",
     " ### ",
     "#   #",
     "#####",
     "#    ",
     " ### ",
     "     ",
     "     "},
    {"  ## ",  // 'f'
     " #  #",
     " #   ",
     "###  ",
     " #   ",
     " #   ",
     " #   ",
     "     ",
     "     "},
    {"     ",  // 'g'
     "     ",
     " ####",
     "#   #",
     "#   #",
     " ####",
     "    #",
     "    #",
     " ### "},
    {"#    ",  // 'h'
     "#    ",
     "# ## ",
     "##  #",
     "#   #",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {"  #  ",  // 'i'
     "     ",
     " ##  ",
     "  #  ",
     "  #  ",
     "  #  ",
     " ### ",
     "     ",
     "     "},
    {"   # ",  // 'j'
     "     ",
     "  ## ",
     "   # ",
     "   # ",
     "   # ",
     "   # ",
     "#  # ",
     " ##  "},
    {"#    ",  // 'k'
     "#    ",
     "#  # ",
     "# #  ",
     "##   ",
     "# #  ",
     "#  # ",
     "     ",
     "     "},
    {" ##  ",  // 'l'
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     " ### ",
     "     ",
     "     "},
    {"     ",  // 'm'
     "     ",
     "## # ",
     "# # #",
     "# # #",
     "# # #",
     "#   #",
     "     ",
     "     "},
    {"     ",  // 'n'
     "     ",
     "# ## ",
     "##  #",
     "#   #",
     "#   #",
     "#   #",
     "     ",
     "     "},
    {"     ",  // 'o'
     "     ",
     " ### ",
     "#   #",
     "#   #",
     "#   #",
     " ### ",
     "     ",
     "     "},
    {"     ",  // 'p'
     "     ",
     "#### ",
     "#   #",
     "#   #",
     "#### ",
     "#    ",
     "#    ",
     "#    "},
    {"     ",  // 'q'
     "     ",
     " ####",
     "#   #",
     "#   #",
     " ####",
     "    #",
     "    #",
     "    #"},
    {"     ",  // 'r'
     "     ",
     "# ## ",
     "##  #",
     "#    ",
     "#    ",
     "#    ",
     "     ",
     "     "},
    {"     ",  // 's'
     "     ",
     " ####",
     "#    ",
     " ### ",
     "    #",
     "#### ",
     "     ",
     "     "},
    {" #   ",  // 't'
     " #   ",
     "###  ",
     " #   ",
     " #   ",
     " #  #",
     "  ## ",
     "     ",
     "     "},
    {"     ",  // 'u'
     "     ",
     "#   #",
     "#   #",
     "#   #",
     "#  ##",
     " ## #",
     "     ",
     "     "},
    {"     ",  // 'v'
     "     ",
     "#   #",
     "#   #",
     "#   #",
     " # # ",
     "  #  ",
     "     ",
     "     "},
    {"     ",  // 'w'
     "     ",
     "#   #",
     "#   #",
     "# # #",
     "# # #",
     " # # ",
     "     ",
     "     "},
    {"     ",  // 'x'
     "     ",
     "#   #",
     " # # ",
     "  #  ",
     " # # ",
     "#   #",
     "     ",
     "     "},
    {"     ",  // 'y'
     "     ",
     "#   #",
     "#   #",
     "#   #",
     " ####",
     "    #",
     "    #",
     " ### "},
    {"     ",  // 'z'
     "     ",
     "#####",
     "   # ",
     "  #  ",
     " #   ",
     "#####",
     "     ",
     "     "},
    {"   # ",  // '{'
     "  #  ",
     "  #  ",
     " #   ",
     "  #  ",
     "  #  ",
     "   # ",
     "     ",
     "     "},
    {"  #  ",  // '|'
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "  #  ",
     "     ",
     "     "},
    {" #   ",  // '}'
     "  #  ",
     "  #  ",
     "   # ",
     "  #  ",
     "  #  ",
     " #   ",
     "     ",
     "     "},
    {"     ",  // '~'
     "     ",
     " #   ",
     "# # #",
     "   # ",
     "     ",
     "     ",
     "     ",
     "     "},
};
// clang-format on

// Every row has exactly one character per column, each lit or blank.
constexpr bool glyphRowsAreWellFormed() {
    // Walks the whole table in a constant expression, so a bad drawing stops the build. The array
    // sizes are fixed, so a forgotten glyph or row would be left as a null pointer; reading
    // through it is not a constant expression, and that fails the build too.
    for (const auto& glyph : kGlyphs) {
        for (const char* row : glyph) {
            int length = 0;
            for (; row[length] != '\0'; ++length) {
                // bitmapGlyph takes everything except '#' as blank, so without this test a
                // mistyped mark such as 'x' would just vanish from the glyph.
                if (row[length] != '#' && row[length] != ' ')
                    return false;
            }
            // bitmapGlyph reads columns 0 to 4 without looking for the end of the string. A row of
            // three characters would have it read past the terminator, and the sixth character of
            // a longer row would never be drawn.
            if (length != kGlyphColumns)
                return false;
        }
    }
    return true;
}
// This is what forces the check to run at compile time; it costs nothing in the running program.
// The 5 in the message is kGlyphColumns written out, so the two have to change together.
static_assert(glyphRowsAreWellFormed(), "a glyph row is not 5 columns of '#' or ' '");

}  // namespace

// Builds the glyph in three steps: clear everything, set the advance that every code gets, then,
// for codes with a drawing, set size and origin and copy each '#' as a 2 x 2 block of bits. The
// caller owns the buffer and its former contents do not matter.
void bitmapGlyph(unsigned code, GlyphBitmap* glyph) {
    // The loops below only switch bits on, so the blank pixels, and the unused bits at the end of
    // each row, depend on this clearing. It also gives the 0 x 0 size that the early return leaves
    // in place.
    memset(glyph, 0, sizeof *glyph);
    // Set before the range test, so that codes without a drawing still move the pen by the full 12
    // pixels and text stays in its columns.
    glyph->advance = (float)kGlyphAdvance;
    // Also the bounds check for the table: what passes is 33 to 126, which gives indices 1 to 94.
    // A negative char converted to unsigned becomes a huge value and ends here as well. Space has
    // a blank entry in the table but needs no bits, so it leaves here too.
    if (code <= 32 || code > 126)
        return;

    // The table starts at code 32, so 'A' (65) is entry 33. The entry for space keeps this
    // subtraction right for all the others.
    const char* const* rows = kGlyphs[code - 32];
    // In pixels, after doubling: 10 wide and 18 high. Each row of 10 bits takes 2 bytes, so the 18
    // rows fill the 36 bytes of bits exactly.
    glyph->width = kGlyphColumns * kGlyphScale;
    glyph->height = kGlyphRows * kGlyphScale;
    // Centred in its cell: one doubled column of space on either side in all.
    glyph->xOrigin = -(float)(kGlyphScale / 2);
    // glBitmap subtracts the origin from the raster position, so 2 rows * 2 = 4 puts the bottom of
    // the bitmap 4 pixels below the baseline. The lowest row of a letter without a descender,
    // table row 6, then stands directly on it.
    glyph->yOrigin = (float)(kGlyphRowsBelowBaseline * kGlyphScale);
    for (int row = 0; row < kGlyphRows; ++row) {
        // glBitmap's first row is the bottom one.
        int bottomUp = kGlyphRows - 1 - row;
        for (int column = 0; column < kGlyphColumns; ++column) {
            if (rows[row][column] != '#')
                continue;
            for (int dy = 0; dy < kGlyphScale; ++dy) {
                unsigned char* line =
                    glyph->bits + (bottomUp * kGlyphScale + dy) * kGlyphBytesPerRow;
                for (int dx = 0; dx < kGlyphScale; ++dx) {
                    int x = column * kGlyphScale + dx;
                    // Column 4 covers x = 8 and 9, which are bits 0x80 and 0x40 of the second
                    // byte. A full row "#####" therefore gives 0xFF 0xC0; the low six bits of the
                    // second byte lie beyond the width of 10 and stay zero. The OR keeps the
                    // pixels already set in the same byte.
                    line[x / 8] |= (unsigned char)(0x80 >> (x % 8));
                }
            }
        }
    }
}

namespace {

// As many as the program's own error check clears at most.
constexpr int kMaxClearedGlErrors = 32;

}  // namespace

// Makes one list per code: list listBase + i draws code first + i, so with first 32 and listBase
// 1000, 'A' is list 1033. A list that already has one of these numbers is replaced. The work stops
// at the first error, and the lists finished before it stay defined.
bool compileGlyphLists(unsigned first, unsigned count, unsigned listBase) {
    // Flags left by earlier calls are cleared, so that only the lists'
    // own errors count below; the bound keeps a context that keeps
    // reporting (a lost one) from holding the call here.
    for (int i = 0; i < kMaxClearedGlErrors && glGetError() != GL_NO_ERROR; ++i) {
    }
    // The glyph rows are byte-aligned; the caller's pixel-store state is
    // put back afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    // With the least significant bit first, each group of eight pixels would come out mirrored.
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    // Zero means that the row length follows from the width given to glBitmap. A value left by a
    // texture upload, say 64, would make OpenGL step 8 bytes per row instead of 2.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A skip left over here or in the next setting would start reading inside the glyph and run
    // past the end of its bits.
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // OpenGL's default of 4 would round each 2-byte row up to 4 bytes, so every second line would
    // be skipped and the 18 rows would reach to 72 bytes in an array of 36.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum error = GL_NO_ERROR;
    // The error is part of the condition, so a failure is not hidden by the glyphs after it, and
    // the loop leaves through the same clean-up as a full run.
    for (unsigned i = 0; i < count && error == GL_NO_ERROR; ++i) {
        GlyphBitmap glyph;
        bitmapGlyph(first + i, &glyph);
        // GL_COMPILE records without drawing, so nothing appears on the caller's surface and its
        // raster position does not move.
        glNewList(listBase + i, GL_COMPILE);
        // The bits are read and copied into the list during this call, under the unpack settings
        // above. That is why a local glyph can be reused for the next code, and why drawing the
        // list later does not depend on the pixel-store state of that moment. A 0 x 0 glyph
        // records only the advance.
        glBitmap(glyph.width, glyph.height, glyph.xOrigin, glyph.yOrigin, glyph.advance, 0.0f,
                 glyph.bits);
        glEndList();
        // Read after glEndList for two reasons: running out of memory for a list is reported
        // there, and glGetError is never recorded into a list but runs at once. One reading covers
        // all the calls made for this glyph.
        error = glGetError();
    }
    // Comes before the test of the error, so the caller gets its pixel-store state back on failure
    // as well. Each return below relies on the push having been matched here.
    glPopClientAttrib();
    if (error != GL_NO_ERROR) {
        fail(ERROR_LAYER_GL, "glNewList failed: GL error 0x%x", (unsigned)error);
        return false;
    }
    // Also the result for a count of 0, where the loop does not run and no list is made.
    return true;
}

}  // namespace layer
