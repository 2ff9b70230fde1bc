// libFuzzer target for the option scan. The input is split at zero bytes
// into the argument list (element 0 included, as the scan examines it too).
// An argument that asks for the usage text (-h, -?) stops the scan, which
// says so; the program prints the text then, the target only stops there.
//
// After each scan the settings must hold what the rest of the program
// relies on: equal slices and stacks of at least 1, a report period above
// 0, a frame limit of 0 or above, an outer size above 0.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "state/program_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The echoes are not what is looked at; the screen size that -fs reads
    // comes from the off-screen driver.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    unsetenv("DISPLAY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxArguments = 64;
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (arguments.size() == kMaxArguments)
                break;
            arguments.emplace_back();
        } else {
            arguments.back().push_back(char(data[i]));
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    restoreProgramDefaults();
    setDefaultWindowRequest();
    const bool usageAsked = scanOptions(int(arguments.size()), argv.data());
    fflush(stdout);
    if (usageAsked)
        return 0;
    if (RunSettings.sphereSlices != RunSettings.sphereStacks || RunSettings.sphereSlices < 1)
        abort();
    if (!(RunSettings.reportInterval > 0))
        abort();
    if (RunSettings.maxFrames < 0)
        abort();
    if (WindowRequest.outerWidth <= 0 || WindowRequest.outerHeight <= 0)
        abort();
    if (RunSettings.interactiveMode > 1 || RunSettings.lowColorMode > 1 ||
        RunSettings.immediateMode > 1 || RunSettings.stereoMode > 1) {
        abort();
    }
    return 0;
}
