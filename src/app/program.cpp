// The entry point: default window request, option scans with their echoes,
// the polygon count, then the window, the message loop and the teardown.
#include "app/program.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "app/command_line.h"
#include "app/long_option_scan.h"
#include "app/usage.h"
#include "frame/gpu_timer.h"
#include "info/device_list.h"
#include "info/info_block.h"
#include "platform/platform.h"
#include "results/run_results.h"
#include "state/long_options.h"
#include "state/program_state.h"
#include "state/scene_constants.h"
#include "window/message_loop.h"
#include "window/window.h"

namespace {

// a * b * c as 32-bit two's-complement arithmetic gives it, without signed
// overflow: the unsigned product keeps the same low 32 bits.
int32_t productInt32(int32_t a, int32_t b, int32_t c) {
    uint32_t low = static_cast<uint32_t>(a) * static_cast<uint32_t>(b) * static_cast<uint32_t>(c);
    if (low <= static_cast<uint32_t>(INT32_MAX)) {
        return static_cast<int32_t>(low);
    }
    return static_cast<int32_t>(static_cast<int64_t>(low) - INT64_C(4294967296));
}

// Hands the choices that the platform needs to it; before the first window.
void applyPlatformOptions() {
    if (!chooseWindowSystem(LongOptions.windowSystem)) {
        fprintf(stderr,
                "orbitarium: this build cannot draw on the window system of --window-system\n");
        exit(kBadOptionStatus);
    }
    chooseOffscreenDevice(LongOptions.device);
    requestSwapInterval(LongOptions.swapInterval);
}

}  // namespace

int programMain(int argc, char** argv) {
    setDefaultWindowRequest();
    std::vector<char> takenAsValue(static_cast<size_t>(argc), 0);
    std::vector<IgnoredArgument> ignored;
    if (scanOptions(argc, argv, takenAsValue.data(), &ignored)) {
        printUsage(argv);
    }
    const LongOptionsRequest request = scanLongOptions(argc, argv, takenAsValue.data());
    switch (request) {
        case LongOptionsRequest::help:
            printFullUsage(argv);
        case LongOptionsRequest::version:
            printVersion();
        case LongOptionsRequest::listDevices:
        case LongOptionsRequest::run:
            break;
    }
    checkLongOptionsTogether();
    // Ahead of every start-up line, once the run is sure to start.
    warnIgnoredArguments(argv, ignored);
    applyPlatformOptions();
    if (request == LongOptionsRequest::listDevices) {
        listDevices();
        return 0;
    }
    applyClientSizeRequest();
    startResults(argc, argv);
    fprintf(stderr, "Polygons in scene: %d\n",
            productInt32(RunSettings.sphereSlices, RunSettings.sphereStacks, kSphereCount));
    if (RunSettings.sphereSlices > kGluMostSlices) {
        fprintf(stderr, "Polygons drawn: %d (GLU draws at most %d slices and stacks)\n",
                productInt32(slicesDrawn(RunSettings.sphereSlices),
                             slicesDrawn(RunSettings.sphereStacks), kSphereCount),
                kGluMostSlices);
    }
    if (!openWindow()) {
        tearDown();
        return -1;
    }
    noteWindowOpened(WindowHandles.deviceContext, ClientSize.clientWidth, ClientSize.clientHeight);
    // One description serves the results file and the information block.
    reportRendering(&RunResults.description, WindowHandles.deviceContext);
    int status = runMessageLoop();
    // While the context is still there: the queries still awaited are
    // counted, not waited for.
    finishGpuTimer();
    noteFramesOver(status);
    tearDown();
    return finishRun(status);
}
