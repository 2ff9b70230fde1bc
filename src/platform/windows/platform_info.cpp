// The platform choices and description on Windows: one window system, WGL.
#include "platform/platform_info.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// WGL_EXT_swap_control, reached through wglGetProcAddress.
typedef BOOL(WINAPI* SwapIntervalProc)(int interval);
typedef int(WINAPI* GetSwapIntervalProc)(void);
typedef const char*(WINAPI* GetExtensionsStringProc)(void);

// The first is the wish noted by requestSwapInterval, the other two what applySwapInterval
// achieved. describePlatform reads all three, so before applySwapInterval has run it reports the
// interval as not set.
int swapIntervalChoice = 0;
bool swapControlFound = false;
bool swapIntervalSet = false;

// Finds name as a whole word in a space-separated list. A plain strstr would also accept a longer
// name that contains it: "WGL_EXT_swap_control" is found inside "WGL_EXT_swap_control_tear", but
// the character after it is '_', so the search goes on.
bool hasExtension(const char* extensions, const char* name) {
    if (!extensions) {
        return false;
    }
    size_t length = strlen(name);
    for (const char* at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

}  // namespace

void holdEndSignals() {}

bool chooseWindowSystem(WindowSystemChoice choice) {
    return choice == WindowSystemChoice::fromEnvironment;
}

void chooseOffscreenDevice(int) {}

void requestSwapInterval(int interval) {
    // Just noted here, since setting it needs a current context; applySwapInterval passes it on.
    swapIntervalChoice = interval;
}

// Windows leaves the swap interval to the program, on the current context.
void applySwapInterval() {
    auto getExtensions = reinterpret_cast<GetExtensionsStringProc>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringEXT")));
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Either list will do. glGetString(GL_EXTENSIONS) gives null in a core profile context, which
    // hasExtension takes as not found.
    bool listed = hasExtension(glExtensions, "WGL_EXT_swap_control") ||
                  (getExtensions && hasExtension(getExtensions(), "WGL_EXT_swap_control"));
    auto swapInterval = reinterpret_cast<SwapIntervalProc>(
        reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    auto getSwapInterval = reinterpret_cast<GetSwapIntervalProc>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetSwapIntervalEXT")));
    // A non-null pointer alone does not prove support, so the extension must be listed as well.
    if (!listed || !swapInterval) {
        return;
    }
    swapControlFound = true;
    // A successful call is checked by reading the interval back where that function exists; a
    // differing value counts as not set.
    swapIntervalSet = swapInterval(swapIntervalChoice) &&
                      (!getSwapInterval || getSwapInterval() == swapIntervalChoice);
}

void describePlatform(PlatformDescription* description) {
    memset(description, 0, sizeof *description);
    snprintf(description->windowSystem, sizeof description->windowSystem, "Win32");
    description->swapIntervalRequested = swapIntervalChoice;
    DISPLAY_DEVICEA device;
    for (DWORD i = 0;; ++i) {
        memset(&device, 0, sizeof device);
        // EnumDisplayDevicesA requires cb to hold the structure's size before each call.
        device.cb = sizeof device;
        // Failure marks the end of the list. Reached without a primary display, it leaves the
        // plain "WGL".
        if (!EnumDisplayDevicesA(nullptr, i, &device, 0)) {
            snprintf(description->connection, sizeof description->connection, "WGL");
            break;
        }
        if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
            snprintf(description->connection, sizeof description->connection,
                     "WGL, primary display %s on %s", device.DeviceName, device.DeviceString);
            break;
        }
    }
    if (swapControlFound) {
        snprintf(description->swapControl, sizeof description->swapControl, "WGL_EXT_swap_control");
    }
    description->swapIntervalSet = swapIntervalSet ? 1 : 0;
}

int standardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO console;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(error, &console)) {
        // The window's edges are inclusive, hence the 1: Left 0 and Right 119 make 120 columns.
        // When standard error is redirected to a file or pipe the query fails and 80 is used.
        int columns = console.srWindow.Right - console.srWindow.Left + 1;
        if (columns > 0) {
            return columns;
        }
    }
    return 80;
}

PresentationSupport presentationSupport(char* reason, int size) {
    snprintf(reason, (size_t)size,
             "Win32 gives no presentation feedback to the program (PresentMon measures it from "
             "outside)");
    return PresentationSupport::notAvailable;
}

void presentationClock(char* name, int size, double* offsetSeconds) {
    snprintf(name, (size_t)size, "none");
    *offsetSeconds = 0.0;
}

double presentationClockDrift() {
    return 0.0;
}

void askPresentation(unsigned long long) {}

int takePresentations(PresentationEvent*, int) {
    return 0;
}
