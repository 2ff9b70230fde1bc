#include "scene_support/seams.h"

#include "state/program_state.h"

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
}

namespace seams {

Controls controls;
Record record;

void reset() {
    controls = Controls();
    record = Record();
}

namespace {

bool insideSwap = false;

void trace(const char* call) {
    if (controls.traceFrames && !insideSwap) {
        record.frameTrace.push_back(call);
    }
}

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
    const int call = seams::record.counterCalls++;
    seams::trace("clock");
    if (!seams::controls.clockInjected) {
        return __real_QueryPerformanceCounter(count);
    }
    count->QuadPart =
        seams::scripted(seams::controls.counterScript, seams::controls.counterStep, call);
    return TRUE;
}

DWORD WINAPI __wrap_GetTickCount(void) {
    const int call = seams::record.tickCalls++;
    if (!seams::controls.clockInjected) {
        return __real_GetTickCount();
    }
    return seams::scripted(seams::controls.tickScript, seams::controls.tickStep, call);
}

GLenum APIENTRY __wrap_glGetError(void) {
    GLenum real = __real_glGetError();
    if (seams::controls.outOfMemoryAfterSwaps >= 0 &&
        seams::record.swapCalls >= seams::controls.outOfMemoryAfterSwaps) {
        seams::controls.outOfMemoryAfterSwaps = -1;
        return GL_OUT_OF_MEMORY;
    }
    return real;
}

BOOL WINAPI __wrap_SwapBuffers(HDC hdc) {
    ++seams::record.swapCalls;
    seams::trace("swap");
    seams::insideSwap = true;
    if (seams::controls.captureFrames) {
        seams::record.lastShownFrame.assign(
            (size_t)ClientSize.clientWidth * ClientSize.clientHeight * 3, 0);
        glReadBuffer(GL_BACK);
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

void __wrap_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, GLvoid* pixels) {
    seams::trace("readpixels");
    __real_glReadPixels(x, y, width, height, format, type, pixels);
}

}  // extern "C"
