// Text from outside (a server's strings, arguments, paths) shown on a terminal:
// control characters and bytes outside printable ASCII are written as
// \xNN, so no server can move the cursor, retitle the terminal or split
// one line of ours into several.
#pragma once

#include <stddef.h>

// text with every byte outside 0x20..0x7e (and the backslash) escaped,
// cut to fit size; returns out.
const char* terminalText(const char* text, char* out, size_t size);
