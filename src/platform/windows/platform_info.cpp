// The platform choices and description on Windows: one window system, WGL.
#include "platform/platform_info.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

int swapIntervalChoice = 0;

}  // namespace

bool chooseWindowSystem(WindowSystemChoice choice) {
    return choice == WindowSystemChoice::fromEnvironment;
}

void chooseOffscreenDevice(int) {}

void requestSwapInterval(int interval) {
    swapIntervalChoice = interval;
}

void describePlatform(PlatformDescription* description) {
    memset(description, 0, sizeof *description);
    snprintf(description->windowSystem, sizeof description->windowSystem, "Win32");
    description->swapIntervalRequested = swapIntervalChoice;
}
