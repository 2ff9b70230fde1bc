// One line on standard error for the user, "orbitarium: <message>", with
// every control character of it (arguments are the user's, and may hold a
// terminal's escape sequences) written as \xHH.
#pragma once

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void printDiagnostic(const char* format, ...);
