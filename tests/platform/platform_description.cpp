// The description of what the layer runs on, for --info and the results
// file: each driver names itself and what it is connected to, and reports
// which swap control set the chosen interval and whether it took.
#include <stdlib.h>
#include <string.h>

#include "layer_fixture.h"
#include "platform/platform_info.h"

namespace platform_test {
namespace {

using PlatformDescriptionTest = LayerTest;
using OffscreenSwapInterval = LayerTest;

PlatformDescription describeOpenWindow(int swapInterval) {
    requestSwapInterval(swapInterval);
    GLWindow gl;
    PlatformDescription description;
    memset(&description, 0x55, sizeof description);
    if (openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 90)) {
        describePlatform(&description);
    }
    closeGLWindow(&gl);
    return description;
}

TEST_P(PlatformDescriptionTest, NamesTheDriverItsConnectionAndTheSwapIntervalOutcome) {
    PlatformDescription description = describeOpenWindow(0);
    const std::string connection = description.connection;
    EXPECT_EQ(description.swapIntervalRequested, 0);
    if (onX11()) {
        EXPECT_STREQ(description.windowSystem, "x11");
        const std::string display = getenv("DISPLAY");
        EXPECT_EQ(connection.rfind("display " + display + ", ", 0), 0u) << connection;
        EXPECT_NE(connection.find("X.Org Foundation release "), std::string::npos) << connection;
        EXPECT_NE(connection.find("GLX 1."), std::string::npos) << connection;
        // Whether Xvfb's GLX has a swap control depends on the Mesa version;
        // without one the interval cannot have been set.
        if (description.swapControl[0] == '\0') {
            EXPECT_EQ(description.swapIntervalSet, 0);
        } else {
            EXPECT_EQ(strncmp(description.swapControl, "GLX_", 4), 0) << description.swapControl;
        }
    } else {
        EXPECT_STREQ(description.windowSystem, "offscreen");
        EXPECT_EQ(connection.rfind("surfaceless platform, EGL 1.", 0), 0u) << connection;
        EXPECT_EQ(strncmp(description.swapControl, "eglSwapInterval", 15), 0)
            << description.swapControl;
        EXPECT_EQ(description.swapIntervalSet, 1) << "a pbuffer's swaps never wait";
    }
}

// No interval but 0 can take effect on a pbuffer, which is never presented.
TEST_P(OffscreenSwapInterval, OnlyZeroTakesEffect) {
    PlatformDescription description = describeOpenWindow(2);
    EXPECT_EQ(description.swapIntervalRequested, 2);
    EXPECT_EQ(description.swapIntervalSet, 0);
}

INSTANTIATE_LAYER_TEST(PlatformDescriptionTest);
INSTANTIATE_TEST_SUITE_P(Driver, OffscreenSwapInterval, ::testing::Values(DriverKind::Offscreen),
                         driverKindName);

}  // namespace
}  // namespace platform_test
