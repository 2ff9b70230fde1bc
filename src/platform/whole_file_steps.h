// The steps of ending a file written whole that differ between the
// systems: each platform's system/whole_file.cpp has them, and
// whole_file_ending.cpp puts them in their order once for both.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "platform/whole_file.h"

// Puts the file's data on the disk: 0, or the errno of the failure.
int syncOutputData(FILE* file);
void closeOutputDescriptor(int descriptor);
void removeOutputTemporary(const char* path);
// Puts the finished temporary file in the target's place in one step;
// false with the system's reason.
bool replaceOutputTarget(OutputFile* output, char* reason, size_t reasonSize);
