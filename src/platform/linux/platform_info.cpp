// The platform choices and description on the Linux layer.
#include "platform/platform_info.h"

#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/linux/core.h"

namespace layer {

// Keeps the program's choices as globals in the layer namespace and answers questions about the
// window system through the driver in use. The setters only store a value; the off-screen driver
// reads the device number when it connects and the swap interval when a context becomes current,
// so a choice made after that step waits for the next one. The presentation functions look the
// connected driver up on each call and give a neutral answer without one.
WindowSystemChoice windowSystemChoice = WindowSystemChoice::fromEnvironment;
// -1 means no choice; from 0 up it is an index into the driver's device list, and one past the end
// fails the connect.
int offscreenDeviceChoice = -1;
int swapIntervalChoice = 0;

// Must repeat the initial values above, or a choice would outlive a reset of the layer.
void forgetChoices() {
    windowSystemChoice = WindowSystemChoice::fromEnvironment;
    offscreenDeviceChoice = -1;
    swapIntervalChoice = 0;
}

}  // namespace layer

void holdEndSignals() {
    layer::installSignalHandlers();
}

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

void applySwapInterval() {}

void describePlatform(PlatformDescription* description) {
    // Zeroed first, as a driver may fill in nothing: the off-screen one returns early while it has
    // no display.
    memset(description, 0, sizeof *description);
    const layer::Driver* driver = layer::activeDriver();
    snprintf(description->windowSystem, sizeof description->windowSystem, "%s",
             driver ? driver->name : "none");
    description->swapIntervalRequested = layer::swapIntervalChoice;
    if (driver && driver->describe) {
        driver->describe(description);
    }
}

int standardErrorColumns() {
    winsize size;
    // A terminal may report 0 columns, which gets the same 80 as a file or pipe.
    if (isatty(STDERR_FILENO) && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

PresentationSupport presentationSupport(char* reason, int size) {
    reason[0] = '\0';
    const layer::Driver* driver = layer::connectedDriver();
    if (!driver) {
        snprintf(reason, (size_t)size, "no window system is connected");
        return PresentationSupport::notAvailable;
    }
    // Tested before the general case so that off-screen drawing answers notApplicable, not
    // notAvailable.
    if (driver == &layer::offscreenDriver) {
        snprintf(reason, (size_t)size, "%s", driver->noPresentation);
        return PresentationSupport::notApplicable;
    }
    if (!driver->presentation) {
        snprintf(reason, (size_t)size, "%s", driver->noPresentation);
        return PresentationSupport::notAvailable;
    }
    return driver->presentation->supported(reason, size) ? PresentationSupport::available
                                                         : PresentationSupport::notAvailable;
}

void presentationClock(char* name, int size, double* offsetSeconds) {
    const layer::Driver* driver = layer::connectedDriver();
    snprintf(name, (size_t)size, "none");
    *offsetSeconds = 0.0;
    if (driver && driver->presentation) {
        driver->presentation->clock(name, size, offsetSeconds);
    }
}

double presentationClockDrift() {
    const layer::Driver* driver = layer::connectedDriver();
    return driver && driver->presentation && !layer::connectionLost()
               ? driver->presentation->clockDrift()
               : 0.0;
}

void askPresentation(unsigned long long frame) {
    const layer::Driver* driver = layer::connectedDriver();
    if (driver && driver->presentation && !layer::connectionLost()) {
        driver->presentation->ask(frame);
    }
}

int takePresentations(PresentationEvent* events, int capacity) {
    // No connectionLost() test here, unlike in askPresentation: take still runs after a loss.
    const layer::Driver* driver = layer::connectedDriver();
    return driver && driver->presentation ? driver->presentation->take(events, capacity) : 0;
}
