// The outputs that hold a temporary file, so that an end outside the
// normal path (exit, a fault) can still remove it. Shared by both
// platforms' whole_file.cpp; fixed memory.
#pragma once

#include "platform/whole_file.h"

// The first call also has every live output discarded at exit.
void trackOutput(OutputFile* output);
void untrackOutput(OutputFile* output);

// Hands each live output's temporary file name to remove; safe in a signal
// handler when remove is.
void forEachLiveTemporary(void (*remove)(const char* path));
