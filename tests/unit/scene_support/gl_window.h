// A real rendering context for the scene and frame tests: a popup window of
// the asked client size on the layer's off-screen driver, its device
// context, a double-buffered RGBA pixel format and a current context, made
// through the same Win32 calls the program uses. ClientSize and
// WindowHandles are set as the window code would set them.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <set>
#include <tuple>
#include <vector>

#include "frame/frame_driver.h"
#include "platform/platform.h"

namespace scene_test {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);
// Within one step per channel: llvmpipe does not always round a float
// colour to the nearest 8-bit value.
bool closeTo(const Rgb& a, const Rgb& b);

// False (with a gtest failure) when any step fails.
bool openGlWindow(int width, int height);
void closeGlWindow();

// The window's device context and client size, as the message loop hands
// them to drawFrame.
FrameTarget frameTarget();

// The back buffer as it stands, rows bottom-up, 3 bytes a pixel.
std::vector<uint8_t> readBackBuffer();

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows bottom-up
    Rgb at(int x, int y) const;
    std::set<Rgb> colors() const;
};
Image backBufferImage();
Image shownFrame();  // what the last SwapBuffers showed (captureFrames)

// Window pixel (x from the left, y from the bottom) of an eye-space point
// under the program's plain frustum for the current ClientSize.
void projectToWindow(float x, float y, float z, float* windowX, float* windowY);

// The 8-bit colour that applyHueColor(phase) gives a flat, unlit sphere.
Rgb hueColorBytes(double phase);

// Fresh program state and seams, and a window of the given size; the test
// body runs with the context current. Every test runs in its own process.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void openWindow(int width, int height);
    void TearDown() override;
};

}  // namespace scene_test
