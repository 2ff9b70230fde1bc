// The program's start-up records: filled from the command line before the
// window opens, then read by every part. Each part's run-time records live
// in the folder that writes them.
#pragma once

#include "platform/platform.h"

struct RunSettingsRecord {
    double reportInterval;  // seconds a report period must exceed
    int sphereSlices;
    int sphereStacks;  // always equal to sphereSlices
    int stereoMode;
    int immediateMode;
    int interactiveMode;
    int lowColorMode;
    int maxFrames;  // 0: no limit
};

// Only used while main starts the program up.
struct WindowRequestRecord {
    int outerWidth;
    int outerHeight;
    DWORD windowStyle;
    const char* sizeOption;  // "-w" or "-fs" when one of them set the size; null otherwise
};

// The system's text of an error code, as FormatMessageA writes it for the
// report that names it.
constexpr int kSystemMessageTextSize = 1024;

extern RunSettingsRecord RunSettings;
extern WindowRequestRecord WindowRequest;
extern char SystemMessageText[kSystemMessageTextSize];

// Puts every record here back to its start value. Only tests call this;
// the program itself never resets its state.
void restoreProgramDefaults();
