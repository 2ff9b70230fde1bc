// What a run ran on and with: program version and start time, the host, the
// environment variables that change how Mesa draws or presents, the window
// system, the OpenGL strings and the pixel format as granted. Gathered in
// two steps, because half of it exists only once a rendering context is
// current. The results file writes it out; so can an information block.
#pragma once

#include "platform/host_info.h"
#include "platform/platform.h"
#include "platform/platform_info.h"

// Environment variables recorded when set: these names, and every name that
// begins with one of the prefixes (the driver's own variables).
constexpr int kDescribedVariableCount = 6;
extern const char* const kDescribedVariables[kDescribedVariableCount];
constexpr int kDescribedPrefixCount = 5;
extern const char* const kDescribedPrefixes[kDescribedPrefixCount];
// At most this many are recorded, in the environment's order.
constexpr int kMostRecordedVariables = 32;

struct RecordedVariable {
    char name[64];
    char value[128];
};

struct PixelFormatGranted {
    int index;  // 0 when no format could be described
    int colorBits;
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
    int accumBits;
    int doubleBuffer;  // flags: 1 when granted
    int stereo;
};

struct RunDescription {
    char programVersion[32];
    char startedUtc[32];  // "2026-12-22T06:47:49Z"
    HostDescription host;
    // The described variables that are set.
    int variableCount;
    RecordedVariable variables[kMostRecordedVariables];

    // From here on, filled by describeRendering.
    int renderingDescribed;
    PlatformDescription platform;
    char glVendor[256];
    char glRenderer[256];
    char glVersion[256];
    char glShadingLanguageVersion[256];  // empty where the context has none (OpenGL 1.x)
    PixelFormatGranted pixelFormat;
};

// Version, UTC start time, host and environment; needs no window. Call it
// when the run starts.
void describeRunStart(RunDescription* description);

// The current UTC time as 2026-12-22T08:20:05Z; empty when the system
// cannot tell.
void formatUtcNow(char* text, size_t size);

// The window system, the GL strings of the current context and the pixel
// format of deviceContext as granted (DescribePixelFormat). Call it with
// the rendering context current.
void describeRendering(RunDescription* description, HDC deviceContext);
