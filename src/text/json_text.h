// JSON text for the results documents of both programs.
#pragma once

#include <stdio.h>

// text as a JSON string. Text from the system (host, GL strings, arguments,
// environment, window titles) may hold any bytes: controls and quotes are
// escaped, and a byte that is not part of well-formed UTF-8 is taken as
// Latin-1, so the document is always valid UTF-8.
void writeJsonString(FILE* file, const char* text);

// The shortest form that reads back as the same double; null for the
// infinities and NaN, which JSON cannot hold.
void writeJsonNumber(FILE* file, double value);
