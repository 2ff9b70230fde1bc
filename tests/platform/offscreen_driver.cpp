// What only the off-screen driver does: it tells the user once, when the
// first window is made, that the run draws off-screen; its pbuffer follows
// the client size while the context stays current.
#include <string.h>

#include "layer_fixture.h"
#include "platform/linux/bitmap_font.h"

namespace platform_test {
namespace {

using OffscreenDriver = LayerTest;

TEST_P(OffscreenDriver, NoticeIsOneLineAtTheFirstWindowOnly) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);  // connects the driver
    std::string atConnect = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(atConnect, "") << "the driver spoke before any window was made";

    ::testing::internal::CaptureStderr();
    HWND first = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    HWND second = createLoggingWindow(WS_POPUP | WS_VISIBLE, 100, 100);
    std::string atCreate = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr) << lastErrorText();
    ASSERT_NE(second, nullptr) << lastErrorText();
    ASSERT_FALSE(atCreate.empty());
    EXPECT_EQ(atCreate.find('\n'), atCreate.size() - 1) << "not one line: " << atCreate;
    EXPECT_NE(atCreate.find("DISPLAY"), std::string::npos) << atCreate;
    EXPECT_NE(atCreate.find("off-screen"), std::string::npos) << atCreate;
}

// The pbuffer is re-created at each new size with the context kept current:
// drawing goes on without a new wglMakeCurrent, and shrinking works too.
TEST_P(OffscreenDriver, PbufferFollowsEverySizeWithTheContextCurrent) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_POPUP | WS_VISIBLE, 64, 64));
    const int sizes[][2] = {{300, 20}, {1, 1}, {0, 0}, {1920, 1080}, {33, 77}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        ASSERT_TRUE(MoveWindow(gl.window, 0, 0, size[0], size[1], TRUE));
        EXPECT_EQ(wglGetCurrentContext(), gl.context);
        int width = size[0] > 0 ? size[0] : 1, height = size[1] > 0 ? size[1] : 1;
        glViewport(0, 0, width, height);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char corner[4] = {};
        glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(corner[0], 255);
        EXPECT_EQ(corner[1], 0);
        EXPECT_TRUE(SwapBuffers(gl.dc));
    }
    closeGLWindow(&gl);
}

// The layer's own font tells every printable character apart: each has
// ink, no two look the same, and all advance by one cell.
TEST_P(OffscreenDriver, FontGlyphsAreDistinctAndAdvanceByOneCell) {
    static layer::GlyphBitmap glyphs[256];
    for (unsigned code = 0; code < 256; ++code) {
        layer::bitmapGlyph(code, &glyphs[code]);
        EXPECT_EQ(glyphs[code].advance, (float)layer::kGlyphAdvance) << "code " << code;
    }
    for (unsigned code = 0; code < 256; ++code) {
        bool printable = code > 32 && code < 127;
        SCOPED_TRACE("code " + std::to_string(code));
        if (!printable) {
            EXPECT_EQ(glyphs[code].width, 0);
            continue;
        }
        ASSERT_GT(glyphs[code].width, 0);
        int ink = 0;
        for (unsigned char byte : glyphs[code].bits) ink += __builtin_popcount(byte);
        EXPECT_GT(ink, 0);
        for (unsigned other = 33; other < code; ++other) {
            EXPECT_NE(memcmp(glyphs[code].bits, glyphs[other].bits, sizeof glyphs[code].bits), 0)
                << "'" << char(code) << "' looks like '" << char(other) << "'";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, OffscreenDriver, ::testing::Values(DriverKind::Offscreen),
                         driverKindName);

}  // namespace
}  // namespace platform_test
