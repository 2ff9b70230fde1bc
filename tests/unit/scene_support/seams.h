// Link-seam doubles for the scene and frame tests: every test executable is
// linked with --wrap for the calls below. Unless a test asks otherwise, each
// wrapper passes straight through to the real call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_info.h"

namespace seams {

// One result of the fake timer-query source: the elapsed nanoseconds, and
// how many GL_QUERY_RESULT_AVAILABLE polls answer 0 before it is there
// (-1: never).
struct FakeQueryResult {
    uint64_t nanoseconds;
    int pollsBeforeReady;
};

struct Controls {
    // gluNewQuadric returns null.
    bool quadricFails = false;
    // wglUseFontBitmapsA returns 0 after SetLastError(fontErrorCode).
    bool fontFails = false;
    DWORD fontErrorCode = 0;
    // FormatMessageA returns 0 and writes nothing.
    bool formatFails = false;

    // The clock: when injected, QueryPerformanceFrequency reports
    // `frequency` (0: no high-resolution counter) and each
    // QueryPerformanceCounter / GetTickCount call returns the next value of
    // its script, or, once the script is used up, the last value plus
    // `counterStep` / `tickStep` per further call.
    bool clockInjected = false;
    LONGLONG frequency = 0;
    std::vector<LONGLONG> counterScript;
    LONGLONG counterStep = 0;
    std::vector<DWORD> tickScript;
    DWORD tickStep = 0;

    // Once SwapBuffers has been called this often, the next glGetError
    // reports GL_OUT_OF_MEMORY (once); -1: glGetError is the real one.
    int outOfMemoryAfterSwaps = -1;

    // SwapBuffers reads the back buffer (RGB) into lastShownFrame first.
    bool captureFrames = false;
    // Outside SwapBuffers, SwapBuffers, glFinish, glReadPixels and
    // QueryPerformanceCounter calls are logged in record.frameTrace as
    // "swap", "finish", "readpixels" and "clock".
    bool traceFrames = false;

    // Wrong pictures: glEnable ignores this capability (0: none);
    // glTranslatef moves every translation along z by movedDepth by
    // movedSideways along x as well; glCallLists draws nothing.
    GLenum ignoredEnable = 0;
    float movedDepth = 0.0f;
    float movedSideways = 0.0f;
    bool listsNotCalled = false;

    // takePresentations hands these answers out, once, instead of the
    // window system's.
    bool presentationsScripted = false;
    std::vector<PresentationEvent> presentations;

    // A fake timer-query source: glGetString gives fakeExtensions and
    // fakeRenderer, and wglGetProcAddress the fake query calls. The k-th
    // GL_TIME_ELAPSED query begun gets fakeResults[k] (beyond the list: 1 ms,
    // there at once). The GL clock is the injected clock's last reading in
    // nanoseconds plus fakeGpuOffset; a GL_TIMESTAMP counter reads the GL
    // clock plus fakeStartDelay, there at once.
    bool fakeTimerQueries = false;
    std::string fakeExtensions = "GL_ARB_timer_query GL_ARB_sync";
    std::string fakeRenderer = "Test GPU";
    std::vector<FakeQueryResult> fakeResults;
    int64_t fakeGpuOffset = 0;
    int64_t fakeStartDelay = 0;
};

struct Record {
    int frequencyCalls = 0;
    int counterCalls = 0;
    int tickCalls = 0;
    int swapCalls = 0;
    int finishesInsideSwap = 0;           // glFinish calls the layer makes within SwapBuffers
    std::vector<uint8_t> lastShownFrame;  // rows bottom-up, 3 bytes a pixel
    std::vector<const char*> frameTrace;
    LONGLONG lastCounter = 0;  // the last value QueryPerformanceCounter gave
    int elapsedQueriesBegun = 0;
    int resultWaits = 0;  // results read before the source said they were there
};

extern Controls controls;
extern Record record;

void reset();

}  // namespace seams
