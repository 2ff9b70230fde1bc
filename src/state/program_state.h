// The program's records: each exists once for the whole run, starts with
// the defaults below and is read and written directly by every part.
#pragma once

#include <stdint.h>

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

struct ClientSizeRecord {
    int clientWidth;  // never below 1
    int clientHeight;
};

struct WindowHandlesRecord {
    HWND window;
    HDC deviceContext;
    HGLRC renderingContext;
};

struct SceneResourcesRecord {
    int needsSetup;
    GLuint sphereList;
    GLuint fontListBase;  // first of 257 list names; 256 hold glyphs
    GLUquadric* sphereQuadric;
};

struct AnimationStateRecord {
    float centerDepth;
    float ringAngle1;
    float ringAngle2;
    float ringAngle3;
    float huePhase;
};

struct EventFlagsRecord {
    int redrawRequested;
    int advanceRequested;
};

struct BenchmarkCountersRecord {
    double lastFrameTime;  // 0: timing has not started
    double periodSeconds;
    double periodMegapixels;
    uint32_t periodFrames;
    int32_t totalFrames;
};

// Only used while main starts the program up.
struct WindowRequestRecord {
    int outerWidth;
    int outerHeight;
    DWORD windowStyle;
    const char* sizeOption;  // "-w" or "-fs" when one of them set the size; null otherwise
};

constexpr int kStatusTextSize = 256;
constexpr int kStatusTextCapacity = 255;  // formatting bound, terminator included
constexpr int kSystemMessageTextSize = 1024;

extern RunSettingsRecord RunSettings;
extern ClientSizeRecord ClientSize;
extern WindowHandlesRecord WindowHandles;
extern SceneResourcesRecord SceneResources;
extern AnimationStateRecord AnimationState;
extern EventFlagsRecord EventFlags;
extern BenchmarkCountersRecord BenchmarkCounters;
extern WindowRequestRecord WindowRequest;
extern char StatusText[kStatusTextSize];
extern char SystemMessageText[kSystemMessageTextSize];

// Puts every record back to its start value. Only tests call this; the
// program itself never resets its state.
void restoreProgramDefaults();
