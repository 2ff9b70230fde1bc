// --list-devices: what a run could draw on, on standard output, instead of a
// run: each window system's display and each off-screen EGL device, whether
// it can be reached, and the renderer and OpenGL version of a context on it
// (as glxinfo -B gives them), the one this command line would use marked.
#pragma once

#include <stdio.h>

#include "platform/platform_info.h"

// Seconds a probe may take before its entry says it did not answer.
constexpr double kDeviceProbeSeconds = 15.0;

// The list for probes; choice is explainWindowSystemChoice's phrase.
void writeDeviceList(FILE* out, const char* choice, const DeviceProbe* probes, int count);

// Probes with the platform choices made so far and writes the list to
// standard output (a listing, as glxinfo's; diagnostics stay on standard error).
void listDevices();
