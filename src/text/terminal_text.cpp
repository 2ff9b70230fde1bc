/*
 * Copies text into the caller's buffer byte by byte, escaping as it goes.
 */
#include "text/terminal_text.h"

#include <stdio.h>

const char* terminalText(const char* text, char* out, size_t size) {
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p && used + 1 < size; ++p) {
        if (*p >= 0x20 && *p < 0x7f && *p != '\\') {
            out[used++] = (char)*p;
        } else if (used + 5 < size) {
            // With size 6 an escape fits whole; with size 5 the text ends before it.
            snprintf(out + used, 5, "\\x%02x", *p);
            used += 4;
        } else {
            break;
        }
    }
    if (size) {
        out[used] = '\0';
    }
    return out;
}
