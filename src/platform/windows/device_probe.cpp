// What a run could draw on, for --list-devices: Windows has one window
// system, probed in the process with a context of its own (no deadline:
// WGL has no server to wait for).
#include <stdio.h>

#include "platform/context_probe.h"
#include "platform/platform_info.h"

int probeDevices(DeviceProbe* probes, int capacity, double) {
    if (capacity < 1) {
        return 0;
    }
    DeviceProbe probe;
    memset(&probe, 0, sizeof probe);
    probe.windowSystem = WindowSystemChoice::fromEnvironment;
    probe.device = -1;
    probe.chosen = 1;
    platform_probe::probeContext(&probe);
    probes[0] = probe;
    return 1;
}

void explainWindowSystemChoice(char* text, int size) {
    snprintf(text, static_cast<size_t>(size), "Win32, the only one");
}

DisplayProblem displayProblem(unsigned long) {
    return DisplayProblem::none;
}
