// What only the off-screen driver does: it tells the user once, when the
// first window is made, that the run draws off-screen; its pbuffer follows
// the client size while the context stays current; it draws on the first
// hardware EGL device, else on Mesa's surfaceless platform, or on the
// device chosen by number.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <string.h>

#include <string>
#include <vector>

#include "layer_fixture.h"
#include "platform/linux/bitmap_font.h"
#include "platform/platform_info.h"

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

// The EGL devices as the test finds them itself, and the display of each.
struct Devices {
    std::vector<EGLDeviceEXT> all;
    std::vector<bool> software;
    PFNEGLGETPLATFORMDISPLAYEXTPROC platformDisplay = nullptr;
    bool surfaceless = false;

    Devices() {
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        surfaceless = extensions && strstr(extensions, "EGL_MESA_platform_surfaceless");
        platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        auto query =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto text = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
            eglGetProcAddress("eglQueryDeviceStringEXT"));
        EGLDeviceEXT found[16];
        EGLint count = 0;
        if (!query || !text || !query(16, found, &count))
            count = 0;
        for (EGLint i = 0; i < count; ++i) {
            const char* deviceExtensions = text(found[i], EGL_EXTENSIONS);
            all.push_back(found[i]);
            software.push_back(deviceExtensions &&
                               strstr(deviceExtensions, "EGL_MESA_device_software"));
        }
    }
    EGLDisplay ofDevice(size_t index) const {
        return platformDisplay(EGL_PLATFORM_DEVICE_EXT, all[index], nullptr);
    }
};

// EGL gives the same display for the same platform and native display: the
// current one tells which the driver chose.
TEST_P(OffscreenDriver, DrawsOnTheFirstHardwareDeviceElseSurfaceless) {
    Devices devices;
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_POPUP | WS_VISIBLE, 64, 64));
    EGLDisplay expected = EGL_NO_DISPLAY;
    std::string which;
    for (size_t i = 0; i < devices.all.size() && which.empty(); ++i) {
        if (!devices.software[i]) {
            expected = devices.ofDevice(i);
            which = "hardware device " + std::to_string(i);
        }
    }
    if (which.empty() && devices.surfaceless) {
        expected =
            devices.platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        which = "the surfaceless platform";
    }
    if (which.empty() && !devices.all.empty()) {
        expected = devices.ofDevice(0);
        which = "device 0";
    }
    EXPECT_EQ(eglGetCurrentDisplay(), expected) << "not drawing on " << which;
    closeGLWindow(&gl);
}

// A device chosen by number is the one drawn on; the notice keeps its line
// and lists the devices, naming the one in use.
TEST_P(OffscreenDriver, ChosenDeviceIsUsedAndListed) {
    Devices devices;
    ASSERT_FALSE(devices.all.empty()) << "EGL lists no devices";
    size_t chosen = devices.all.size() - 1;
    chooseOffscreenDevice(int(chosen));
    ::testing::internal::CaptureStderr();
    GLWindow gl;
    bool opened = openGLWindow(&gl, WS_POPUP | WS_VISIBLE, 64, 64);
    std::string notice = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_EQ(eglGetCurrentDisplay(), devices.ofDevice(chosen));
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = notice.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(notice.substr(start, end - start));
    ASSERT_EQ(lines.size(), 1 + devices.all.size()) << notice;
    EXPECT_EQ(lines[0], "No X display (DISPLAY is not set): drawing off-screen through EGL");
    for (size_t i = 0; i < devices.all.size(); ++i) {
        std::string head = "EGL device " + std::to_string(i) + ": ";
        EXPECT_EQ(lines[1 + i].compare(0, head.size(), head), 0) << lines[1 + i];
        bool inUse = lines[1 + i].size() > 9 &&
                     lines[1 + i].compare(lines[1 + i].size() - 9, 9, " (in use)") == 0;
        EXPECT_EQ(inUse, i == chosen) << lines[1 + i];
    }
    closeGLWindow(&gl);
}

// A number beyond the list fails the first window with a text that says how
// many devices there are.
TEST_P(OffscreenDriver, MissingDeviceFailsTheWindowWithTheCount) {
    Devices devices;
    chooseOffscreenDevice(int(devices.all.size()));
    EXPECT_EQ(createLoggingWindow(WS_POPUP | WS_VISIBLE, 64, 64), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_DISPLAY_UNAVAILABLE);
    std::string text = lastErrorText();
    EXPECT_NE(text.find("There is no EGL device " + std::to_string(devices.all.size())),
              std::string::npos)
        << text;
    std::string count = devices.all.size() == 1
                            ? "there is 1 EGL device"
                            : "there are " + std::to_string(devices.all.size()) + " EGL devices";
    if (devices.all.empty())
        count = "EGL lists no devices";
    EXPECT_NE(text.find(count), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Driver, OffscreenDriver, ::testing::Values(DriverKind::Offscreen),
                         driverKindName);

}  // namespace
}  // namespace platform_test
