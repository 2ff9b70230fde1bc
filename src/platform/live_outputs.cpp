/*
 * Keeps a fixed table of borrowed output pointers that the exit hook and forEachLiveTemporary
 * walk, so an output must stay valid while tracked.
 */
#include "platform/live_outputs.h"

#include <stdlib.h>

namespace {

constexpr int kLiveCapacity = 8;
OutputFile* live[kLiveCapacity];
bool exitHookSet = false;

void discardAtExit() {
    for (OutputFile*& output : live) {
        if (output) {
            discardOutputFile(output);
        }
    }
}

}  // namespace

void trackOutput(OutputFile* output) {
    if (!exitHookSet) {
        exitHookSet = true;
        atexit(discardAtExit);
    }
    for (OutputFile*& slot : live) {
        if (!slot || slot == output) {
            slot = output;
            return;
        }
    }
}

void untrackOutput(OutputFile* output) {
    // Scans on after a match: tracking B again once an earlier slot is free leaves B in two slots.
    for (OutputFile*& slot : live) {
        if (slot == output) {
            slot = nullptr;
        }
    }
}

void forEachLiveTemporary(void (*remove)(const char* path)) {
    for (OutputFile* output : live) {
        // An output without a temporary file has an empty name.
        if (output && output->temporary[0]) {
            remove(output->temporary);
        }
    }
}
