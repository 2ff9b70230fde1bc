// The driver of this process: chosen from the program's choice or the
// environment, connected on first use, and lost when its window system
// goes away.
#include <stdio.h>
#include <stdlib.h>

#include "platform/linux/core.h"

namespace layer {

namespace {

enum class DriverState { untried, connected, failed };
DriverState driverState = DriverState::untried;
const Driver* driver = nullptr;
DWORD driverErrorCode = ERROR_SUCCESS;
char driverErrorText[512] = "";
bool lost = false;

bool named(const char* variable) {
    const char* value = getenv(variable);
    return value && value[0];
}

}  // namespace

// X11 when DISPLAY names a display, Wayland when only WAYLAND_DISPLAY does,
// off-screen when neither, unless the program chose a window system.
const Driver* chosenDriver() {
    switch (windowSystemChoice) {
        case WindowSystemChoice::x11:
            return &x11Driver;
        case WindowSystemChoice::wayland:
            return &waylandDriver;
        case WindowSystemChoice::offscreen:
            return &offscreenDriver;
        case WindowSystemChoice::fromEnvironment:
            break;
    }
    if (named("DISPLAY"))
        return &x11Driver;
    if (named("WAYLAND_DISPLAY"))
        return &waylandDriver;
    return &offscreenDriver;
}

void failLost() {
    if (driver && driver->connectionLostText)
        fail(ERROR_LAYER_CONNECTION_LOST, "%s", driver->connectionLostText);
    else
        fail(ERROR_LAYER_CONNECTION_LOST, nullptr);
}

const Driver* activeDriver() {
    if (lost) {
        failLost();
        return nullptr;
    }
    if (driverState == DriverState::untried) {
        driver = chosenDriver();
        if (driver->connect()) {
            driverState = DriverState::connected;
        } else {
            driverState = DriverState::failed;
            driverErrorCode = GetLastError();
            snprintf(driverErrorText, sizeof driverErrorText, "%s", lastErrorDetail());
        }
    }
    if (driverState == DriverState::failed) {
        if (driverErrorText[0]) {
            fail(driverErrorCode, "%s", driverErrorText);
        } else {
            fail(driverErrorCode, nullptr);
        }
        return nullptr;
    }
    return driver;
}

const Driver* connectedDriver() {
    return driverState == DriverState::connected ? driver : nullptr;
}

bool connectionLost() {
    return lost;
}

void onConnectionLost() {
    lost = true;
}

void disconnectDriver() {
    if (driverState == DriverState::connected)
        driver->disconnect();
    driverState = DriverState::untried;
    driver = nullptr;
    driverErrorCode = ERROR_SUCCESS;
    driverErrorText[0] = '\0';
    lost = false;
}

}  // namespace layer
