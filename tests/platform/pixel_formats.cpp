// Pixel formats, rendering contexts and font lists on every driver: the
// program's descriptor finds a format (with and without stereo), the format
// can be set on an existing window, the context is a double-buffered
// compatibility context with a depth buffer, and the font lists draw.
#include <string.h>

#include "layer_fixture.h"

#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#endif
#ifndef GL_CONTEXT_CORE_PROFILE_BIT
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif
#ifndef GL_CONTEXT_COMPATIBILITY_PROFILE_BIT
#define GL_CONTEXT_COMPATIBILITY_PROFILE_BIT 0x00000002
#endif

namespace platform_test {
namespace {

using PixelFormats = LayerTest;
using Contexts = LayerTest;
using FontLists = LayerTest;
using OffscreenFontLists = LayerTest;

constexpr DWORD kMono = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;  // 0x25
constexpr DWORD kStereo = kMono | PFD_STEREO;                                        // 0x27

TEST_P(PixelFormats, ProgramDescriptorFindsADoubleBufferedFormatWithOrWithoutStereo) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr) << lastErrorText();

    int chosen[2] = {};
    const DWORD flags[2] = {kMono, kStereo};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(flags[i] == kMono ? "flags 0x25" : "flags 0x27 (stereo)");
        PIXELFORMATDESCRIPTOR asked = programDescriptor(flags[i]);
        chosen[i] = ChoosePixelFormat(dc, &asked);
        ASSERT_GT(chosen[i], 0) << lastErrorText();

        PIXELFORMATDESCRIPTOR got;
        memset(&got, 0xcc, sizeof got);
        int count = DescribePixelFormat(dc, chosen[i], sizeof got, &got);
        ASSERT_GE(count, chosen[i]) << lastErrorText();
        EXPECT_EQ(got.nSize, sizeof got);
        EXPECT_EQ(got.nVersion, 1);
        EXPECT_EQ(got.dwFlags & kMono, kMono);
        EXPECT_EQ(got.iPixelType, PFD_TYPE_RGBA);
        EXPECT_GE(got.cColorBits, 24);
        EXPECT_GE(got.cDepthBits, 24);
        EXPECT_EQ(got.iLayerType, PFD_MAIN_PLANE);
        // Neither Xvfb nor EGL has stereo formats.
        EXPECT_EQ(got.dwFlags & PFD_STEREO, 0u);
    }
    EXPECT_EQ(chosen[1], chosen[0])
        << "without stereo formats, stereo asks for the same best format";
}

// Every format is described, each in the same terms; a null descriptor
// asks only for the count.
TEST_P(PixelFormats, EveryFormatIsDescribed) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    HDC dc = GetDC(window);
    int count = DescribePixelFormat(dc, 1, 0, nullptr);
    ASSERT_GT(count, 0) << lastErrorText();
    for (int format = 1; format <= count; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        PIXELFORMATDESCRIPTOR got = {};
        ASSERT_EQ(DescribePixelFormat(dc, format, sizeof got, &got), count);
        EXPECT_EQ(got.nSize, sizeof got);
        EXPECT_EQ(got.nVersion, 1);
        EXPECT_TRUE(got.dwFlags & PFD_SUPPORT_OPENGL);
        EXPECT_EQ(got.cColorBits, got.cRedBits + got.cGreenBits + got.cBlueBits);
    }
}

// The format is set on a window that exists (and is shown) already; the
// same format again is accepted, another one refused.
TEST_P(PixelFormats, SetPixelFormatOnceOnAnExistingWindow) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_NE(window, nullptr) << lastErrorText();
    drainMessages(0);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR asked = programDescriptor(kMono);
    int format = ChoosePixelFormat(dc, &asked);
    ASSERT_GT(format, 0);
    EXPECT_EQ(GetPixelFormat(dc), 0);
    ASSERT_TRUE(SetPixelFormat(dc, format, &asked)) << lastErrorText();
    EXPECT_EQ(GetPixelFormat(dc), format);
    EXPECT_TRUE(SetPixelFormat(dc, format, &asked)) << lastErrorText();
    int count = DescribePixelFormat(dc, format, 0, nullptr);
    if (count > 1) {
        int other = format == 1 ? 2 : 1;
        EXPECT_FALSE(SetPixelFormat(dc, other, &asked));
        EXPECT_EQ(GetPixelFormat(dc), format);
    }
}

// Draws a triangle covering the lower-left half of the viewport.
void drawTriangle() {
    glBegin(GL_TRIANGLES);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
}

TEST_P(Contexts, CurrentContextIsDoubleBufferedCompatibilityWithDepth) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150));
    EXPECT_EQ(wglGetCurrentContext(), gl.context);
    EXPECT_EQ(wglGetCurrentDC(), gl.dc);
    ASSERT_NE(glGetString(GL_RENDERER), nullptr);
    while (glGetError() != GL_NO_ERROR) {
    }

    glDrawBuffer(GL_BACK);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "glDrawBuffer(GL_BACK)";
    GLint drawBuffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_BACK);
    if (onWindowSystem()) {
        GLboolean doubleBuffered = GL_FALSE;
        glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
        EXPECT_TRUE(doubleBuffered);
    }
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    EXPECT_GE(depthBits, 24);

    // Not a core profile: the fixed-function immediate mode works.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 3 || (major == 3 && minor >= 2)) {
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << "profile mask " << profile;
        EXPECT_FALSE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 0, 0);
    drawTriangle();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "glBegin/glEnd";
    unsigned char lit[4] = {}, dark[4] = {9, 9, 9, 9};
    glReadBuffer(GL_BACK);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, lit);
    glReadPixels(180, 110, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, dark);
    EXPECT_EQ(lit[0], 255);
    EXPECT_EQ(dark[0], 0);
    EXPECT_TRUE(SwapBuffers(gl.dc)) << lastErrorText();
    closeGLWindow(&gl);
}

// As on Windows, deleting the current context releases it first.
TEST_P(Contexts, DeletingTheCurrentContextReleasesIt) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150));
    ASSERT_TRUE(wglDeleteContext(gl.context)) << lastErrorText();
    gl.context = nullptr;
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);

    // A new context on the same window works as the first did.
    gl.context = wglCreateContext(gl.dc);
    ASSERT_NE(gl.context, nullptr) << lastErrorText();
    ASSERT_TRUE(wglMakeCurrent(gl.dc, gl.context)) << lastErrorText();
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr)) << lastErrorText();
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    closeGLWindow(&gl);
}

// ---- Font lists --------------------------------------------------------------

constexpr GLuint kListBase = 1000;

struct Ink {
    int pixels = 0;
    int top = -1, bottom = -1;  // rows of the lit box, from the bottom
};

// Lit pixels in the lower left of the back buffer (black background).
Ink readInk(int width, int height) {
    static unsigned char pixels[128 * 64 * 4];
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    Ink ink;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[(y * width + x) * 4] > 128) {
                ++ink.pixels;
                if (ink.bottom < 0)
                    ink.bottom = y;
                ink.top = y;
            }
        }
    }
    return ink;
}

// Draws one code's list at (8, 8) and gives how far the raster position
// moved.
float drawCode(unsigned code) {
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(8, 8);
    glCallList(kListBase + code);
    GLfloat position[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    return position[0] - 8.0f;
}

class FontFixture {
public:
    bool open() {
        if (!openGLWindow(&gl, WS_POPUP | WS_VISIBLE, 128, 64))
            return false;
        glViewport(0, 0, 128, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 128, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDrawBuffer(GL_BACK);
        glClearColor(0, 0, 0, 1);
        glColor3f(1, 1, 1);
        return true;
    }
    ~FontFixture() { closeGLWindow(&gl); }
    GLWindow gl;
};

// Every printable character lights pixels and moves the raster position
// right; the glyphs stand a legible 7 to 24 pixels tall. The caller's
// unpack alignment survives.
TEST_P(FontLists, PrintableGlyphsDrawAndAdvance) {
    FontFixture font;
    ASSERT_TRUE(font.open());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    ASSERT_TRUE(wglUseFontBitmapsA(font.gl.dc, 0, 256, kListBase)) << lastErrorText();
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8) << "wglUseFontBitmapsA changed the unpack alignment";
    // Mesa flags empty glyphs of an X font as GL_OUT_OF_MEMORY; the lists
    // are made all the same, and the program never reads GL errors.
    while (glGetError() != GL_NO_ERROR) {
    }

    for (unsigned code = 33; code <= 126; ++code) {
        SCOPED_TRACE(std::string("character '") + char(code) + "'");
        float advance = drawCode(code);
        EXPECT_GT(advance, 0.0f);
        Ink ink = readInk(128, 64);
        EXPECT_GT(ink.pixels, 0) << "draws nothing";
        if (code == 'H') {
            EXPECT_GE(ink.top - ink.bottom + 1, 7);
            EXPECT_LE(ink.top - ink.bottom + 1, 24);
        }
    }
    float space = drawCode(' ');
    EXPECT_GT(space, 0.0f);
    EXPECT_EQ(readInk(128, 64).pixels, 0) << "space draws ink";

    // A string through glCallLists, as the status overlay draws it.
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(2, 8);
    glListBase(kListBase);
    glCallLists(5, GL_UNSIGNED_BYTE, "Hello");
    GLfloat position[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_GT(position[0], 2.0f + 4 * space);
    EXPECT_GT(readInk(128, 64).pixels, 20);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The layer's own font (off-screen and Wayland): codes outside printable
// ASCII draw nothing and advance as a space does (the X server's fonts may
// have glyphs there).
TEST_P(OffscreenFontLists, CodesWithoutGlyphAdvanceLikeSpace) {
    FontFixture font;
    ASSERT_TRUE(font.open());
    ASSERT_TRUE(wglUseFontBitmapsA(font.gl.dc, 0, 256, kListBase)) << lastErrorText();
    float space = drawCode(' ');
    for (unsigned code : {0u, 9u, 10u, 31u, 127u, 128u, 200u, 255u}) {
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_EQ(drawCode(code), space);
        EXPECT_EQ(readInk(128, 64).pixels, 0);
    }
    // Only the asked-for range is filled: a partial range leaves the rest.
    ASSERT_TRUE(wglUseFontBitmapsA(font.gl.dc, 'A', 2, 2000)) << lastErrorText();
    EXPECT_TRUE(glIsList(2000));
    EXPECT_TRUE(glIsList(2001));
    EXPECT_FALSE(glIsList(2002));
}

INSTANTIATE_WINDOW_SYSTEM_TEST(PixelFormats);
INSTANTIATE_WINDOW_SYSTEM_TEST(Contexts);
INSTANTIATE_WINDOW_SYSTEM_TEST(FontLists);
INSTANTIATE_TEST_SUITE_P(Driver, OffscreenFontLists,
                         ::testing::Values(DriverKind::Offscreen, DriverKind::Wayland),
                         driverKindName);

}  // namespace
}  // namespace platform_test
