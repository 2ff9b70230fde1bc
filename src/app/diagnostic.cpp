/*
 * Formats a printf-style message, cut to 1023 bytes, and prints it as one prefixed line on
 * standard error, with control bytes shown as hexadecimal escapes.
 */
#include "app/diagnostic.h"

#include <stdarg.h>
#include <stdio.h>

void printDiagnostic(const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // Each byte can grow to four characters, as a newline becomes \x0a, plus the terminator.
    char shown[sizeof line * 4 + 1];
    size_t used = 0;
    for (const char* at = line; *at != '\0'; ++at) {
        unsigned char c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c == 0x7f) {
            used += static_cast<size_t>(snprintf(shown + used, sizeof shown - used, "\\x%02x", c));
        } else {
            shown[used++] = static_cast<char>(c);
        }
    }
    shown[used] = '\0';
    fprintf(stderr, "orbitarium: %s\n", shown);
}
