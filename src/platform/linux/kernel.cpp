// kernel32: the module handle, the last error and its text, the clocks.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "platform/linux/core.h"

namespace {

// One value for the whole process, not one per thread as in Windows.
DWORD lastError = ERROR_SUCCESS;
// Detail of the last failure, as FormatMessageA gives it for that code.
DWORD detailCode = ERROR_SUCCESS;
char detailText[512] = "";

struct ErrorText {
    DWORD code;
    const char* text;
};

// Searched from the top by genericText. A code without an entry gives null there, which
// FormatMessageA reports as ERROR_MR_MID_NOT_FOUND.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_DC_NOT_FOUND, "Invalid device context (DC) handle."},
    {ERROR_NO_SYSTEM_RESOURCES,
     "Insufficient system resources exist to complete the requested service."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
    {ERROR_INVALID_PIXEL_FORMAT, "The pixel format is invalid."},
    {ERROR_LAYER_DISPLAY_UNAVAILABLE, "The X display cannot be opened."},
    {ERROR_LAYER_CONNECTION_LOST, "The connection to the X server was lost."},
    {ERROR_LAYER_WINDOW_SYSTEM, "The window system refused the request."},
    {ERROR_LAYER_GL, "The OpenGL driver refused the request."},
};

const char* genericText(DWORD code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace

namespace layer {

int64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so a 32-bit time_t could not overflow it:
    // 5 s and 250 ns give 5000000250.
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void fail(DWORD code, const char* detailFormat, ...) {
    lastError = code;
    detailCode = code;
    // Emptied first, so a failure without detail does not show the text of the one before. The
    // arguments must therefore not point into this buffer, as the result of lastErrorDetail()
    // does. Detail beyond 511 characters is cut.
    detailText[0] = '\0';
    if (detailFormat) {
        va_list args;
        va_start(args, detailFormat);
        vsnprintf(detailText, sizeof detailText, detailFormat, args);
        va_end(args);
    }
}

const char* lastErrorDetail() {
    // The result points at the shared buffer, so the next fail() or SetLastError() changes it.
    return detailCode == lastError ? detailText : "";
}

bool hasExtension(const char* extensions, const char* name) {
    if (!extensions)
        return false;
    size_t length = strlen(name);
    // Each occurrence is tried, because the first may be part of a longer name. Looking for
    // EGL_EXT_device_drm, a hit inside EGL_EXT_device_drm_render_node is followed by '_' and
    // rejected, and the search resumes one character further on.
    for (const char* at = strstr(extensions, name); at; at = strstr(at + 1, name))
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == 0))
            return true;
    return false;
}

}  // namespace layer

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName) {
        layer::fail(ERROR_INVALID_PARAMETER, "Only the program's own module has a handle here.");
        return nullptr;
    }
    // A fixed nonnull value that stands for the program and is not looked up anywhere.
    return reinterpret_cast<HMODULE>(uintptr_t(0x400000));
}

DWORD WINAPI GetLastError(void) {
    return lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    lastError = dwErrCode;
    // Dropping the detail keeps an old failure's text from being given for a code the program sets
    // itself.
    detailCode = ERROR_SUCCESS;
    detailText[0] = '\0';
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer,
                            DWORD nSize, va_list*) {
    const DWORD unsupported =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE;
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & unsupported) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The stored detail is used only for the code it was recorded with; any other code, or an
    // empty detail, gets the table's text.
    const char* text =
        (dwMessageId == detailCode && detailText[0]) ? detailText : genericText(dwMessageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // System texts end in a line break.
    size_t length = strlen(text) + 1;
    // Here length counts the line break but not the terminator. "Invalid window handle." has 22
    // characters, so length is 23, nSize must be at least 24, and 23 is returned.
    if (length + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpBuffer, text, length - 1);
    lpBuffer[length - 1] = '\n';
    lpBuffer[length] = '\0';
    return DWORD(length);
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    // One count is one nanosecond, which must stay in step with the unit of
    // monotonicNanoseconds().
    lpFrequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    lpPerformanceCount->QuadPart = layer::monotonicNanoseconds();
    return TRUE;
}

DWORD WINAPI GetTickCount(void) {
    // The cast wraps the 32-bit count to 0 after about 49.7 days, so elapsed time has to be taken
    // as an unsigned difference.
    return DWORD(layer::monotonicNanoseconds() / 1000000);
}

}  // extern "C"
