/*
 * Stands between the program and the graphics, clock and presentation calls it makes, so that a
 * test can script their answers and count or log their use. The wrappers read controls, several
 * also write record, and they normally forward to the matching __real_ function. The simulated
 * timer queries share fakeQueries, and their clock is computed from the counter value last stored
 * in record, so GL time follows the calls to the counter wrapper. reset() replaces this shared
 * state and belongs before a test sets its controls.
 */
#include "scene_support/seams.h"

#include <string.h>

#include "state/program_state.h"
#include "window/window.h"

extern "C" {
GLUquadric* __real_gluNewQuadric();
BOOL WINAPI __real_wglUseFontBitmapsA(HDC hdc, DWORD first, DWORD count, DWORD listBase);
DWORD WINAPI __real_FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                   LPSTR buffer, DWORD size, va_list* arguments);
BOOL WINAPI __real_QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL WINAPI __real_QueryPerformanceCounter(LARGE_INTEGER* count);
DWORD WINAPI __real_GetTickCount(void);
BOOL WINAPI __real_SwapBuffers(HDC hdc);
void __real_glFinish(void);
void __real_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, GLvoid* pixels);
GLenum APIENTRY __real_glGetError(void);
PROC WINAPI __real_wglGetProcAddress(LPCSTR name);
const GLubyte* APIENTRY __real_glGetString(GLenum name);
void APIENTRY __real_glEnable(GLenum capability);
void APIENTRY __real_glTranslatef(GLfloat x, GLfloat y, GLfloat z);
void APIENTRY __real_glCallLists(GLsizei n, GLenum type, const GLvoid* lists);
// The linker matches symbol names, so this C++ function appears in mangled form; a change to its
// parameter list changes the name here, in the wrapper and in the link option.
int __real__Z17takePresentationsP17PresentationEventi(PresentationEvent* events, int capacity);
}

namespace {

// The fake source's query objects.
struct FakeQuery {
    GLenum target = 0;
    uint64_t value = 0;
    int pollsLeft = 0;  // -1: never there
};
std::vector<FakeQuery> fakeQueries;  // by name - 1

}  // namespace

namespace seams {

Controls controls;
Record record;

void reset() {
    controls = Controls();
    record = Record();
    fakeQueries.clear();
}

namespace {

// Set while the swap wrapper works, so that the read-back for a capture and the layer's own
// glFinish calls stay out of frameTrace.
bool insideSwap = false;

void trace(const char* call) {
    if (controls.traceFrames && !insideSwap) {
        record.frameTrace.push_back(call);
    }
}

// The call number starts at 0. With script {10, 20} and step 5, calls 0 to 3 give 10, 20, 25 and
// 30; with an empty script they give 5, 10, 15 and 20.
template <typename T>
T scripted(const std::vector<T>& script, T step, int call) {
    if (script.empty()) {
        return step * (T)(call + 1);
    }
    if ((size_t)call < script.size()) {
        return script[call];
    }
    return script.back() + step * (T)(call + 1 - (int)script.size());
}

}  // namespace
}  // namespace seams

extern "C" {

GLUquadric* __wrap_gluNewQuadric() {
    if (seams::controls.quadricFails) {
        return nullptr;
    }
    return __real_gluNewQuadric();
}

BOOL WINAPI __wrap_wglUseFontBitmapsA(HDC hdc, DWORD first, DWORD count, DWORD listBase) {
    if (seams::controls.fontFails) {
        SetLastError(seams::controls.fontErrorCode);
        return FALSE;
    }
    return __real_wglUseFontBitmapsA(hdc, first, count, listBase);
}

DWORD WINAPI __wrap_FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                                   LPSTR buffer, DWORD size, va_list* arguments) {
    if (seams::controls.formatFails) {
        return 0;
    }
    return __real_FormatMessageA(flags, source, messageId, languageId, buffer, size, arguments);
}

BOOL WINAPI __wrap_QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    ++seams::record.frequencyCalls;
    if (!seams::controls.clockInjected) {
        return __real_QueryPerformanceFrequency(frequency);
    }
    frequency->QuadPart = seams::controls.frequency;
    return seams::controls.frequency != 0;
}

BOOL WINAPI __wrap_QueryPerformanceCounter(LARGE_INTEGER* count) {
    // Calls count even while the real clock is in use, so a clock injected later enters its script
    // at the number already reached unless reset() has run.
    const int call = seams::record.counterCalls++;
    seams::trace("clock");
    if (!seams::controls.clockInjected) {
        return __real_QueryPerformanceCounter(count);
    }
    count->QuadPart =
        seams::scripted(seams::controls.counterScript, seams::controls.counterStep, call);
    seams::record.lastCounter = count->QuadPart;
    return TRUE;
}

DWORD WINAPI __wrap_GetTickCount(void) {
    const int call = seams::record.tickCalls++;
    if (!seams::controls.clockInjected) {
        return __real_GetTickCount();
    }
    // DWORD arithmetic wraps like the real tick count: after 0xFFFFFFF0 a step of 0x20 gives 0x10.
    return seams::scripted(seams::controls.tickScript, seams::controls.tickStep, call);
}

GLenum APIENTRY __wrap_glGetError(void) {
    GLenum real = __real_glGetError();
    // With a value of 2, the first glGetError after the second swap has begun reports the error;
    // setting -1 then makes it a single report.
    if (seams::controls.outOfMemoryAfterSwaps >= 0 &&
        seams::record.swapCalls >= seams::controls.outOfMemoryAfterSwaps) {
        seams::controls.outOfMemoryAfterSwaps = -1;
        return GL_OUT_OF_MEMORY;
    }
    return real;
}

BOOL WINAPI __wrap_SwapBuffers(HDC hdc) {
    ++seams::record.swapCalls;
    // Logged before insideSwap is set, because trace() drops calls while the flag is up and would
    // lose the swap itself.
    seams::trace("swap");
    seams::insideSwap = true;
    // Read before the real swap, since the back buffer's contents are undefined afterwards.
    if (seams::controls.captureFrames) {
        seams::record.lastShownFrame.assign(
            (size_t)ClientSize.clientWidth * ClientSize.clientHeight * 3, 0);
        glReadBuffer(GL_BACK);
        // Rows must be packed tightly to fit the buffer: at the default alignment of 4, a row 5
        // pixels wide takes 16 bytes instead of 15.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, ClientSize.clientWidth, ClientSize.clientHeight, GL_RGB,
                     GL_UNSIGNED_BYTE, seams::record.lastShownFrame.data());
    }
    BOOL result = __real_SwapBuffers(hdc);
    seams::insideSwap = false;
    return result;
}

void __wrap_glFinish(void) {
    if (seams::insideSwap)
        ++seams::record.finishesInsideSwap;
    seams::trace("finish");
    __real_glFinish();
}

void APIENTRY __wrap_glEnable(GLenum capability) {
    if (seams::controls.ignoredEnable == 0 || capability != seams::controls.ignoredEnable) {
        __real_glEnable(capability);
    }
}

void APIENTRY __wrap_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    // The comparison is exact and looks at the argument of this one call, not the accumulated
    // depth, so movedDepth must be the very float the program passes.
    if (seams::controls.movedSideways != 0.0f && z == seams::controls.movedDepth) {
        x += seams::controls.movedSideways;
    }
    __real_glTranslatef(x, y, z);
}

void APIENTRY __wrap_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    if (!seams::controls.listsNotCalled) {
        __real_glCallLists(n, type, lists);
    }
}

int __wrap__Z17takePresentationsP17PresentationEventi(PresentationEvent* events, int capacity) {
    if (!seams::controls.presentationsScripted) {
        return __real__Z17takePresentationsP17PresentationEventi(events, capacity);
    }
    std::vector<PresentationEvent>& script = seams::controls.presentations;
    int given = 0;
    // Answers beyond capacity wait for the next call: three scripted events with a capacity of 2
    // come out as 2, then 1, then 0.
    while (given < capacity && !script.empty()) {
        events[given++] = script.front();
        script.erase(script.begin());
    }
    return given;
}

void __wrap_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, GLvoid* pixels) {
    seams::trace("readpixels");
    __real_glReadPixels(x, y, width, height, format, type, pixels);
}

}  // extern "C"

// --- the fake timer-query source --------------------------------------------

namespace {

FakeQuery* fakeQuery(GLuint name) {
    return name >= 1 && name <= fakeQueries.size() ? &fakeQueries[name - 1] : nullptr;
}

int64_t glClockNow() {
    const LONGLONG frequency = seams::controls.frequency > 0 ? seams::controls.frequency : 1000;
    // At 10000000 ticks a second a reading of 5000 becomes 500000 ns. The floating-point product
    // avoids the overflow that a 64-bit integer product would meet at about 9.2e9 ticks.
    return (int64_t)((long double)seams::record.lastCounter * 1e9L / (long double)frequency) +
           seams::controls.fakeGpuOffset;
}

void APIENTRY fakeGenQueries(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) {
        fakeQueries.emplace_back();
        names[i] = (GLuint)fakeQueries.size();
    }
}
void APIENTRY fakeDeleteQueries(GLsizei, const GLuint*) {}
void APIENTRY fakeBeginQuery(GLenum target, GLuint name) {
    FakeQuery* query = fakeQuery(name);
    if (!query)
        return;
    // The result is chosen here by order of beginning, whatever the query's name, so fakeEndQuery
    // has nothing to do. A call with an unknown name uses up no result.
    const size_t k = (size_t)seams::record.elapsedQueriesBegun++;
    const auto& results = seams::controls.fakeResults;
    *query = FakeQuery();
    query->target = target;
    query->value = k < results.size() ? results[k].nanoseconds : 1000000;
    query->pollsLeft = k < results.size() ? results[k].pollsBeforeReady : 0;
}
void APIENTRY fakeEndQuery(GLenum) {}
void APIENTRY fakeQueryCounter(GLuint name, GLenum target) {
    if (FakeQuery* query = fakeQuery(name)) {
        *query = FakeQuery();
        query->target = target;
        query->value = (uint64_t)(glClockNow() + seams::controls.fakeStartDelay);
    }
}
void APIENTRY fakeGetQueryiv(GLenum, GLenum, GLint* value) {
    *value = 64;
}
void APIENTRY fakeGetQueryObjectiv(GLuint name, GLenum, GLint* value) {
    FakeQuery* query = fakeQuery(name);
    *value = 0;
    if (!query || query->pollsLeft < 0)
        return;
    // A result with pollsBeforeReady 2 answers 0, 0 and then 1; a negative count never reaches the
    // decrement.
    if (query->pollsLeft > 0) {
        --query->pollsLeft;
        return;
    }
    *value = 1;
}
// Reading does not count down pollsLeft, so each early read adds to resultWaits and still gets the
// final value. An unknown name leaves the output untouched.
void APIENTRY fakeGetQueryObjectui64v(GLuint name, GLenum, uint64_t* value) {
    FakeQuery* query = fakeQuery(name);
    if (!query)
        return;
    // A real driver would block here until the GPU is done.
    if (query->pollsLeft != 0)
        ++seams::record.resultWaits;
    *value = query->value;
}
void APIENTRY fakeGetInteger64v(GLenum, int64_t* value) {
    *value = glClockNow();
}

}  // namespace

extern "C" {

PROC WINAPI __wrap_wglGetProcAddress(LPCSTR name) {
    if (!seams::controls.fakeTimerQueries) {
        return __real_wglGetProcAddress(name);
    }
    const struct {
        const char* name;
        void* call;
    } calls[] = {
        {"glGenQueries", (void*)fakeGenQueries},
        {"glDeleteQueries", (void*)fakeDeleteQueries},
        {"glBeginQuery", (void*)fakeBeginQuery},
        {"glEndQuery", (void*)fakeEndQuery},
        {"glGetQueryiv", (void*)fakeGetQueryiv},
        {"glGetQueryObjectiv", (void*)fakeGetQueryObjectiv},
        {"glGetQueryObjectui64v", (void*)fakeGetQueryObjectui64v},
        {"glGetQueryObjectui64vEXT", (void*)fakeGetQueryObjectui64v},
        {"glQueryCounter", (void*)fakeQueryCounter},
        {"glGetInteger64v", (void*)fakeGetInteger64v},
    };
    for (const auto& call : calls) {
        if (strcmp(call.name, name) == 0)
            return reinterpret_cast<PROC>(call.call);
    }
    return nullptr;
}

const GLubyte* APIENTRY __wrap_glGetString(GLenum name) {
    // The returned pointers lead into the strings in controls, so they last only until those
    // strings change or reset() runs.
    if (seams::controls.fakeTimerQueries) {
        if (name == GL_EXTENSIONS)
            return reinterpret_cast<const GLubyte*>(seams::controls.fakeExtensions.c_str());
        if (name == GL_RENDERER)
            return reinterpret_cast<const GLubyte*>(seams::controls.fakeRenderer.c_str());
    }
    return __real_glGetString(name);
}

}  // extern "C"
