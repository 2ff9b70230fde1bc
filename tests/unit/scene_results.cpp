// The results extension: the run description gathered from a real context,
// and the frame-time statistics, summary and files against frame sequences
// with known answers, timed through the injected clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <regex>
#include <string>

#include "app/program_state.h"
#include "results/run_description.h"
#include "scene_support/gl_window.h"
#include "scene_support/seams.h"

using scene_test::GlTest;

namespace {

using RunDescriptionTest = GlTest;

// The window comes first because the GL strings and the granted format can only be read while a
// context is current.
TEST_F(RunDescriptionTest, GathersHostEnvironmentAndTheGrantedFormatOfTheContext) {
    openWindow(64, 48);
    // One variable is forced to a value, replacing any inherited one, and the other is removed, so
    // the loop below meets both outcomes: flag 1 with its text, and flag 0.
    setenv("vblank_mode", "0", 1);
    unsetenv("LP_NUM_THREADS");
    RunDescription description;
    describeRunStart(&description);
    describeRendering(&description, WindowHandles.deviceContext);

    // regex_match must cover the whole string, so a missing Z or trailing characters fail; digits
    // are checked for shape, not for range.
    EXPECT_TRUE(
        std::regex_match(description.startedUtc,
                         std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << description.startedUtc;
    EXPECT_STRNE(description.programVersion, "");
    EXPECT_GE(description.host.logicalCores, 1);
    EXPECT_STRNE(description.host.kernel, "");
    EXPECT_STRNE(description.host.cpuModel, "");
    // Entries are found by name, so the table's order does not matter; other variables depend on
    // the host and are not compared.
    for (int i = 0; i < kDescribedVariableCount; ++i) {
        if (strcmp(kDescribedVariables[i], "vblank_mode") == 0) {
            EXPECT_EQ(description.variableSet[i], 1);
            EXPECT_STREQ(description.variableValues[i], "0");
        } else if (strcmp(kDescribedVariables[i], "LP_NUM_THREADS") == 0) {
            EXPECT_EQ(description.variableSet[i], 0);
        }
    }

    EXPECT_STREQ(description.glRenderer, (const char*)glGetString(GL_RENDERER));
    EXPECT_STREQ(description.glVendor, (const char*)glGetString(GL_VENDOR));
    EXPECT_STREQ(description.glVersion, (const char*)glGetString(GL_VERSION));
    EXPECT_STRNE(description.platform.windowSystem, "");
    const PixelFormatGranted& format = description.pixelFormat;
    EXPECT_EQ(format.index, GetPixelFormat(WindowHandles.deviceContext));
    EXPECT_EQ(format.doubleBuffer, 1);
    EXPECT_EQ(format.stereo, 0);
    EXPECT_GE(format.colorBits, 24);
    // Alpha bits stay out of the sum: 8 + 8 + 8 gives 24 even where the format also has alpha.
    EXPECT_EQ(format.redBits + format.greenBits + format.blueBits, format.colorBits);
    // The window asks for 24 depth bits but may be granted another depth, so the expected number
    // comes from the context itself.
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_EQ(format.depthBits, depthBits) << "the format granted is the one the context has";
}

}  // namespace
