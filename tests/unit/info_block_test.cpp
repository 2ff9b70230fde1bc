// The information block and the swap-interval warning: the extension list
// folded to a width, and what each swap-interval outcome prints with and
// without --info; the device list's entries and its escaping of what the
// servers and drivers say.
#include "info/info_block.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "info/device_list.h"
#include "state/long_options.h"
#include "window/window.h"

namespace {

// Lets writeFolded print into memory and returns the text, so a case can compare it whole, line
// breaks included.
std::string folded(const char* text, int indent, int columns) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    writeFolded(out, text, indent, columns);
    // The stream sets buffer and size for good only when it is flushed or closed, so closing comes
    // before the copy. The buffer belongs to the caller, who frees it.
    fclose(out);
    std::string result(buffer, size);
    free(buffer);
    return result;
}

TEST(InfoBlock, FoldsWordsToTheWidthAndGivesALongWordALineOfItsOwn) {
    struct FoldCase {
        const char* text;
        int columns;
        const char* expected;
    };
    // The indent counts towards the width: two spaces, GL_AB, a space and GL_CD make 2 + 5 + 1 + 5
    // = 13, which fits in 13 columns and breaks at 12.
    const FoldCase cases[] = {
        {"", 20, ""},
        {"GL_A GL_B", 20, "  GL_A GL_B\n"},
        // A line may fill the width exactly.
        {"GL_AB GL_CD GL_EF", 13, "  GL_AB GL_CD\n  GL_EF\n"},
        {"GL_AB GL_CD GL_EF", 12, "  GL_AB\n  GL_CD\n  GL_EF\n"},
        {"GL_A GL_A_VERY_LONG_NAME GL_B", 10, "  GL_A\n  GL_A_VERY_LONG_NAME\n  GL_B\n"},
        // Mesa ends its list with a space; doubled spaces are no words.
        {" GL_A  GL_B ", 20, "  GL_A GL_B\n"},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.columns));
        EXPECT_EQ(folded(c.text, 2, c.columns), c.expected);
    }
}

// A description whose rendering half is already filled, so that
// reportRendering prints from it alone.
RunDescription describedWith(int requested, const char* control, int set) {
    RunDescription description;
    // Zeroing leaves the fields not set below as empty strings and zeros, so nothing undefined
    // gets printed.
    memset(&description, 0, sizeof description);
    description.renderingDescribed = 1;
    snprintf(description.platform.windowSystem, sizeof description.platform.windowSystem, "x11");
    snprintf(description.platform.swapControl, sizeof description.platform.swapControl, "%s",
             control);
    // Three outcomes can be described: a named control that took the interval, a named control
    // that did not (set is 0), and an empty name for no swap control at all.
    description.platform.swapIntervalRequested = requested;
    description.platform.swapIntervalSet = set;
    return description;
}

TEST(DeviceList, EntriesMarkTheChosenOneAndEscapeForeignText) {
    // The entries start zeroed, so the first and the last are neither reachable nor chosen, and
    // the first has no place to name.
    DeviceProbe probes[3] = {};
    probes[0].windowSystem = WindowSystemChoice::x11;
    // For device -1 the expected line carries no --device, as there is no number to choose it by.
    probes[0].device = -1;
    snprintf(probes[0].problem, sizeof probes[0].problem, "Cannot open X display \":7\".");
    probes[1].windowSystem = WindowSystemChoice::offscreen;
    probes[1].device = 2;
    probes[1].chosen = 1;
    probes[1].reachable = 1;
    // A vendor string with a terminal's escape sequence in it.
    snprintf(probes[1].where, sizeof probes[1].where, "EGL device 2: \x1b[2Jevil");
    // Printed raw, a carriage return would send the cursor back to the start of the line and let
    // later text overwrite it; the list shows it as \x0d.
    snprintf(probes[1].renderer, sizeof probes[1].renderer, "llvmpipe\r");
    snprintf(probes[1].version, sizeof probes[1].version, "4.5");
    probes[2].windowSystem = WindowSystemChoice::offscreen;
    probes[2].device = 3;
    snprintf(probes[2].where, sizeof probes[2].where, "EGL device 3: /dev/dri/renderD129");
    snprintf(probes[2].problem, sizeof probes[2].problem, "No answer within 15 s");
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    writeDeviceList(out, "offscreen, by --window-system", probes, 3);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    // Only the reachable entry gets a second line with renderer and version. The others give their
    // problem after "cannot be drawn on", on the same line.
    EXPECT_EQ(text,
              "Window system: offscreen, by --window-system\n"
              "  x11: cannot be drawn on: Cannot open X display \":7\".\n"
              "* offscreen --device=2: EGL device 2: \\x1b[2Jevil\n"
              "    OpenGL renderer: llvmpipe\\x0d, version 4.5\n"
              "  offscreen --device=3: EGL device 3: /dev/dri/renderD129: cannot be drawn on: No "
              "answer within 15 s\n"
              "(* where this command line draws; --window-system and --device choose)\n");
}

TEST(InfoBlock, SwapIntervalOutcomeInTheBlockAndTheWarningWithoutIt) {
    struct SwapCase {
        int requested;
        const char* control;
        int set;
        const char* blockLine;
        const char* warning;  // what standard error holds without --info
    };
    const SwapCase cases[] = {
        {0, "GLX_EXT_swap_control", 1,
         "Swap interval: 0 requested, set through GLX_EXT_swap_control\n", ""},
        {0, "GLX_MESA_swap_control", 0,
         "Swap interval: 0 requested, not taken by GLX_MESA_swap_control (vblank_mode or the "
         "driver "
         "decides)\n",
         "WARNING: Cannot set swap interval 0 (the driver keeps its own): the rate may be capped "
         "by "
         "vertical sync\n"},
        {0, "", 0, "Swap interval: 0 requested, not set: no swap control (the driver decides)\n",
         "WARNING: Cannot set swap interval 0 (no swap control): the rate may be capped by "
         "vertical sync\n"},
        // Only interval 0 warns.
        {2, "", 0, "Swap interval: 2 requested, not set: no swap control (the driver decides)\n",
         ""},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.blockLine);
        RunDescription description = describedWith(c.requested, c.control, c.set);
        // With the block switched off, reportRendering has only the warning to print, so the
        // captured text is compared whole and an empty string means silence.
        LongOptions.info = 0;
        ::testing::internal::CaptureStderr();
        reportRendering(&description, WindowHandles.deviceContext);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);

        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        // The block is written directly, whatever the option says, so one description serves for
        // both the warning and the block line.
        writeInfoBlock(out, description, "GL_A GL_B", 80);
        fclose(out);
        std::string block(buffer, size);
        free(buffer);
        EXPECT_NE(block.find(c.blockLine), std::string::npos) << block;
        EXPECT_EQ(block.substr(block.size() - 37), "OpenGL extensions (2):\n    GL_A GL_B\n");
    }
}

}  // namespace
