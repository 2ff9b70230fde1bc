/*
 * Writes strings and numbers as JSON straight to a stream. Bytes from 0x80 up go through
 * utf8SequenceLength, which decides whether a whole sequence is copied or one byte is escaped.
 */
#include "text/json_text.h"

#include <math.h>
#include <stdlib.h>

namespace {

// Bytes of a well-formed UTF-8 sequence starting at text, 0 if it is not one.
int utf8SequenceLength(const unsigned char* text) {
    int length = 0;
    unsigned int codePoint = 0;
    // 0xC0 and 0xC1 are left out: they could only begin overlong forms of ASCII.
    if (text[0] >= 0xC2 && text[0] <= 0xDF) {
        length = 2;
        codePoint = text[0] & 0x1F;
    } else if (text[0] >= 0xE0 && text[0] <= 0xEF) {
        length = 3;
        codePoint = text[0] & 0x0F;
    } else if (text[0] >= 0xF0 && text[0] <= 0xF4) {
        length = 4;
        codePoint = text[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // The terminating zero fails this test too, so a sequence cut off by the end of the text
        // is never read past it.
        if ((text[i] & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
    const unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

void writeJsonString(FILE* file, const char* text) {
    fputc('"', file);
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at) {
        const unsigned char c = *at;
        if (c == '"' || c == '\\') {
            fputc('\\', file);
            fputc(c, file);
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            fprintf(file, "\\u%04x", c);
            ++at;
        } else if (c < 0x80) {
            fputc(c, file);
            ++at;
        } else {
            const int length = utf8SequenceLength(at);
            if (length > 0) {
                fwrite(at, 1, length, file);
                at += length;
            } else {
                fprintf(file, "\\u%04x", c);
                ++at;
            }
        }
    }
    fputc('"', file);
}

void writeJsonNumber(FILE* file, double value) {
    if (!isfinite(value)) {
        fputs("null", file);
        return;
    }
    char text[40];
    snprintf(text, sizeof text, "%.15g", value);
    // 0.1 survives 15 digits; 0.1 + 0.2 prints as 0.3, reads back different and needs 17.
    if (strtod(text, nullptr) != value) {
        snprintf(text, sizeof text, "%.17g", value);
    }
    fputs(text, file);
}
