// The platform choices and description on the Linux layer.
#include "platform/platform_info.h"

#include <stdio.h>
#include <string.h>

#include "platform/linux/core.h"

namespace layer {

WindowSystemChoice windowSystemChoice = WindowSystemChoice::fromEnvironment;
int offscreenDeviceChoice = -1;
int swapIntervalChoice = 0;

}  // namespace layer

bool chooseWindowSystem(WindowSystemChoice choice) {
    layer::windowSystemChoice = choice;
    return true;
}

void chooseOffscreenDevice(int index) {
    layer::offscreenDeviceChoice = index;
}

void requestSwapInterval(int interval) {
    layer::swapIntervalChoice = interval;
}

void describePlatform(PlatformDescription* description) {
    memset(description, 0, sizeof *description);
    const layer::Driver* driver = layer::activeDriver();
    snprintf(description->windowSystem, sizeof description->windowSystem, "%s",
             driver ? driver->name : "none");
    description->swapIntervalRequested = layer::swapIntervalChoice;
}
