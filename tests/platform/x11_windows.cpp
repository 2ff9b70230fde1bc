// The X11 driver's windows, pixel formats and fonts as a second client and
// the OpenGL context see them: a display that cannot be opened, full-screen
// popups with and without a window manager, sizes X cannot hold, formats that
// say what the context has, and font lists that draw.
#include <X11/Xatom.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "x11_peer.h"

namespace {

using platform_test::closeGLWindow;
using platform_test::createLoggingWindow;
using platform_test::GLWindow;
using platform_test::openGLWindow;
using namespace x11_test;

class X11Windows : public platform_test::X11LayerTest {};

constexpr const char* kTitle = "Layer test";
constexpr int kScreenWidth = 1920;  // the fixture's Xvfb screen
constexpr int kScreenHeight = 1080;

// The string is built from the returned length, so a code without a text gives an empty string.
std::string formatted(DWORD code) {
    char text[1024] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, LANG_USER_DEFAULT, text, sizeof text, nullptr);
    return std::string(text, length);
}

using X11Display = platform_test::BareLayerTest;

TEST_F(X11Display, MissingDisplayFailsCreateWindowWithItsNameInTheText) {
    // A display number with neither a socket nor a lock file.
    int number = 170;
    // A number counts as free when both its socket and its lock file are missing, since either one
    // may belong to a server.
    for (; number < 400; ++number) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        struct stat info;
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0)
            break;
    }
    std::string display = ":" + std::to_string(number);
    // Has to come before the first window is created, because that is the call expected to open
    // the display. The last argument replaces a DISPLAY that is already set.
    setenv("DISPLAY", display.c_str(), 1);

    // The second round shows that the failure repeats with the same code and text. Clearing the
    // last error first keeps the code of round one from passing for that of round two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SetLastError(0);
        EXPECT_FALSE(createLoggingWindow(WS_OVERLAPPEDWINDOW, 200, 150)) << "attempt " << attempt;
        DWORD code = GetLastError();
        EXPECT_EQ(code, DWORD(ERROR_LAYER_DISPLAY_UNAVAILABLE)) << "attempt " << attempt;
        std::string text = formatted(code);
        EXPECT_NE(text.find("\"" + display + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("Cannot open X display"), std::string::npos) << text;
        // back() on an empty string is undefined, so this check has to end the test first.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
}

// A popup of the screen's size is undecorated and asks to be full-screen.
void checkFullScreenPopup(Display* peer) {
    HWND window = createLoggingWindow(WS_POPUP | WS_VISIBLE, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(window) << platform_test::lastErrorText();
    Window xWindow = 0;
    // The lambda stores what it finds in xWindow, so the result of pumpUntil can be ignored: after
    // a timeout xWindow is still 0 and the next check fails.
    pumpUntil([&] { return (xWindow = findWindowNamed(peer, kTitle)) != 0; }, 3000);
    ASSERT_NE(xWindow, 0u);
    ASSERT_TRUE(waitViewable(peer, xWindow, 5000));

    std::vector<long> motif = property(peer, xWindow, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    // Item 0 holds the flags and item 2 the decorations. Item 2 counts only when flag 2 is set, so
    // a zero there proves nothing without this check.
    EXPECT_TRUE(motif[0] & 2) << "the hints carry decorations";
    EXPECT_EQ(motif[2], 0) << "no decorations";
    std::vector<long> state = property(peer, xWindow, "_NET_WM_STATE");
    // With False the atom is created when the server does not know it yet, so the comparison below
    // never runs against None. Atoms in a property arrive as longs, hence the cast.
    long fullScreen = long(XInternAtom(peer, "_NET_WM_STATE_FULLSCREEN", False));
    bool asked = false;
    for (long item : state) asked = asked || item == fullScreen;
    EXPECT_TRUE(asked) << "_NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN";

    // The client is the screen, wherever a window manager put its frame.
    Geometry geometry;
    // A manager may move or resize the window after it is mapped, so the geometry is polled. The
    // last reading stays in geometry, and after a timeout the checks below show which field is
    // wrong.
    pumpUntil(
        [&] {
            geometry = geometryOf(peer, xWindow);
            return geometry.x == 0 && geometry.y == 0 && geometry.width == kScreenWidth &&
                   geometry.height == kScreenHeight;
        },
        3000);
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.y, 0);
    EXPECT_EQ(geometry.width, kScreenWidth);
    EXPECT_EQ(geometry.height, kScreenHeight);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, kScreenWidth);
    EXPECT_EQ(client.bottom, kScreenHeight);
    DestroyWindow(window);
}

TEST_F(X11Windows, ScreenSizedPopupIsFullScreenWithoutWindowManager) {
    Peer peer;
    ASSERT_TRUE(peer.display);
    checkFullScreenPopup(peer.display);
}

TEST_F(X11Windows, ScreenSizedPopupIsFullScreenUnderWindowManager) {
    Peer peer;
    ASSERT_TRUE(peer.display);
    // The manager has to own the screen before the popup is created, so that it is the one to
    // handle the popup's mapping.
    pid_t manager = startWindowManager(peer.display);
    ASSERT_GT(manager, 0) << "openbox did not start (scripts/setup.sh test)";
    checkFullScreenPopup(peer.display);
    // Also reached when the helper gave up at an ASSERT, so openbox does not stay on the display
    // for the next test.
    stopWindowManager(manager);
}

TEST_F(X11Windows, XProtocolErrorFailsTheCallWithTheStepAndTheXText) {
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150);
    ASSERT_TRUE(window) << platform_test::lastErrorText();
    // Taken while the X window still exists; the calls below use this DC after the window has
    // gone.
    HDC dc = GetDC(window);
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window xWindow = 0;
    pumpUntil([&] { return (xWindow = findWindowNamed(peer.display, kTitle)) != 0; }, 3000);
    ASSERT_NE(xWindow, 0u);

    // Gone before the layer has heard of it: the drawable's creation is
    // refused by the server (BadWindow for CreateWindow, request 1).
    XDestroyWindow(peer.display, xWindow);
    // The destroy request may still sit in the peer's output buffer. The round trip makes the
    // server carry it out before the layer sends its next request.
    XSync(peer.display, False);
    PIXELFORMATDESCRIPTOR pfd = platform_test::programDescriptor(
        PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    // Choosing a format still has to work without the X window. The failure is expected one step
    // later, in SetPixelFormat, where the drawable is created.
    int format = ChoosePixelFormat(dc, &pfd);
    ASSERT_GT(format, 0) << platform_test::lastErrorText();
    EXPECT_FALSE(SetPixelFormat(dc, format, &pfd));
    DWORD code = GetLastError();
    EXPECT_EQ(code, DWORD(ERROR_LAYER_WINDOW_SYSTEM));
    std::string text = formatted(code);
    EXPECT_NE(text.find("Creating the OpenGL drawable: BadWindow"), std::string::npos) << text;
    EXPECT_NE(text.find("(request 1.0)"), std::string::npos) << text;

    // The process carries on: the close request follows, and teardown works.
    ASSERT_TRUE(pumpUntil([] { return logged(WM_CLOSE); }, 3000));
    ReleaseDC(window, dc);
    EXPECT_TRUE(DestroyWindow(window));
}

// X carries window sizes in 16 bits. A popup 65537 wide would wrap to 65537 - 65536 = 1, so the
// table expects 16384 there. For overlapped windows the X window is as large as the client area:
// 300 rows asked leave 273, the other 27 being the window's own frame.
TEST_F(X11Windows, OversizedWindowsAreClampedAndNeverWrapInXsSixteenBitFields) {
    Peer peer;
    ASSERT_TRUE(peer.display);
    struct Case {
        DWORD style;
        int width, height;     // asked outer size
        int xWidth, xHeight;   // the X window
        int clientW, clientH;  // GetClientRect (-1: not checked)
    } cases[] = {
        // The maximum tracking size: the screen plus the frames.
        {WS_OVERLAPPEDWINDOW, 100000, 100000, 1924, 1065, 1924, 1065},
        // 70000 would be 4464 in 16 bits.
        {WS_OVERLAPPEDWINDOW, 70000, 300, 1924, 273, 1924, 273},
        // Popups are not clamped to the screen, but the drawable is at most
        // 16384 a side.
        {WS_POPUP, 100000, 100000, 16384, 16384, -1, -1},
        {WS_POPUP, 65537, 200, 16384, 200, -1, 200},
        // A zero client is still a 1 x 1 X window.
        {WS_POPUP, 0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::string context = std::to_string(c.width) + "x" + std::to_string(c.height) +
                              (c.style == WS_POPUP ? " popup" : " overlapped");
        HWND window = createLoggingWindow(c.style, c.width, c.height);
        ASSERT_TRUE(window) << context << ": " << platform_test::lastErrorText();
        pumpFor(10);
        // The lookup goes by title and every case uses the same one, so the window of the case
        // before must be gone by now. That is why each round ends with DestroyWindow, some pumping
        // and a sync.
        Window xWindow = findWindowNamed(peer.display, kTitle);
        ASSERT_NE(xWindow, 0u) << context;
        Geometry geometry = geometryOf(peer.display, xWindow);
        EXPECT_EQ(geometry.width, c.xWidth) << context;
        EXPECT_EQ(geometry.height, c.xHeight) << context;
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        // -1 marks a side that is not compared: for popups cut to 16384 the table leaves open what
        // GetClientRect reports.
        if (c.clientW >= 0) {
            EXPECT_EQ(client.right, c.clientW) << context;
        }
        if (c.clientH >= 0) {
            EXPECT_EQ(client.bottom, c.clientH) << context;
        }
        EXPECT_TRUE(DestroyWindow(window));
        pumpFor(10);
        XSync(peer.display, False);
    }
}

// Works in two passes: a probe window checks every descriptor and picks one format of each kind,
// then each picked format gets a window and a context whose real bit counts are compared with the
// descriptor.
TEST_F(X11Windows, DescribedFormatsAreWhatTheContextGets) {
    HWND probe = createLoggingWindow(WS_OVERLAPPEDWINDOW, 100, 100);
    ASSERT_TRUE(probe) << platform_test::lastErrorText();
    HDC probeDc = GetDC(probe);
    PIXELFORMATDESCRIPTOR pfd;
    // DescribePixelFormat returns the highest format index, so asking for format 1 also gives the
    // number of formats. Indices start at 1.
    int count = DescribePixelFormat(probeDc, 1, sizeof pfd, &pfd);
    ASSERT_GT(count, 0);

    // One format of each kind (buffering, depth, stencil, alpha, accumulation).
    std::vector<int> chosen;
    std::vector<std::string> kinds;
    for (int format = 1; format <= count; ++format) {
        ASSERT_NE(DescribePixelFormat(probeDc, format, sizeof pfd, &pfd), 0);
        EXPECT_EQ(pfd.nSize, sizeof pfd);
        EXPECT_EQ(pfd.nVersion, 1);
        EXPECT_EQ(pfd.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL),
                  DWORD(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL));
        EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
        // Alpha is left out of the sum: 8 bits each of red, green and blue make 24, with or
        // without alpha.
        EXPECT_EQ(pfd.cColorBits, pfd.cRedBits + pfd.cGreenBits + pfd.cBlueBits);
        char kind[64];
        // The text serves as the key of a kind. A double-buffered format with 24 depth, 8 stencil,
        // 8 alpha and no accumulation bits gives "1/24/8/8/0", since PFD_DOUBLEBUFFER is 1.
        snprintf(kind, sizeof kind, "%d/%d/%d/%d/%d", int(pfd.dwFlags & PFD_DOUBLEBUFFER),
                 pfd.cDepthBits, pfd.cStencilBits, pfd.cAlphaBits, pfd.cAccumBits);
        bool seen = false;
        for (const std::string& k : kinds) seen = seen || k == kind;
        // At most eight kinds are kept, which bounds the windows and contexts made below. The
        // descriptor checks above still cover each format.
        if (!seen && chosen.size() < 8) {
            kinds.push_back(kind);
            chosen.push_back(format);
        }
    }
    ReleaseDC(probe, probeDc);
    DestroyWindow(probe);

    for (int format : chosen) {
        std::string context = "format " + std::to_string(format);
        // Each format needs a fresh window, because a window's pixel format can be set only once.
        // Setting the same format again is the one repeat that has to succeed.
        HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW, 100, 100);
        ASSERT_TRUE(window) << context << ": " << platform_test::lastErrorText();
        HDC dc = GetDC(window);
        DescribePixelFormat(dc, format, sizeof pfd, &pfd);
        ASSERT_TRUE(SetPixelFormat(dc, format, &pfd))
            << context << ": " << platform_test::lastErrorText();
        EXPECT_TRUE(SetPixelFormat(dc, format, &pfd)) << context << ": the same format again";
        HGLRC gl = wglCreateContext(dc);
        ASSERT_TRUE(gl) << context << ": " << platform_test::lastErrorText();
        ASSERT_TRUE(wglMakeCurrent(dc, gl)) << context << ": " << platform_test::lastErrorText();
        // Starting at -1 makes a query that writes nothing fail, since no descriptor field holds a
        // negative count.
        GLint red = -1, green = -1, blue = -1, alpha = -1, depth = -1, stencil = -1, accum = -1,
              doubled = -1;
        glGetIntegerv(GL_RED_BITS, &red);
        glGetIntegerv(GL_GREEN_BITS, &green);
        glGetIntegerv(GL_BLUE_BITS, &blue);
        glGetIntegerv(GL_ALPHA_BITS, &alpha);
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_STENCIL_BITS, &stencil);
        glGetIntegerv(GL_ACCUM_RED_BITS, &accum);
        GLboolean isDouble = GL_FALSE;
        glGetBooleanv(GL_DOUBLEBUFFER, &isDouble);
        doubled = isDouble ? 1 : 0;
        EXPECT_EQ(red, pfd.cRedBits) << context;
        EXPECT_EQ(green, pfd.cGreenBits) << context;
        EXPECT_EQ(blue, pfd.cBlueBits) << context;
        EXPECT_EQ(alpha, pfd.cAlphaBits) << context;
        EXPECT_EQ(depth, pfd.cDepthBits) << context;
        EXPECT_EQ(stencil, pfd.cStencilBits) << context;
        EXPECT_EQ(accum, pfd.cAccumRedBits) << context;
        EXPECT_EQ(doubled, (pfd.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0) << context;
        // A compatibility context: the fixed-function matrix stack is there.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glPopMatrix();
        // OpenGL keeps an error until it is read, so this also catches one raised by the queries
        // above.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << context;
        // The context is released from the thread before it is deleted, and both come before its
        // DC and window go.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gl);
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
}

TEST_F(X11Windows, FontListsDrawTheServersGlyphsAndSpacesAdvance) {
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_POPUP | WS_VISIBLE, 120, 40));
    Peer peer;
    ASSERT_TRUE(peer.display);
    Window xWindow = 0;
    pumpUntil([&] { return (xWindow = findWindowNamed(peer.display, kTitle)) != 0; }, 3000);
    ASSERT_TRUE(xWindow && waitViewable(peer.display, xWindow, 3000));

    GLuint base = glGenLists(256);
    // Character c gets the list base + c. With glListBase below, each byte of a string then
    // selects its own glyph: 'H' is 72 and calls base + 72.
    ASSERT_TRUE(wglUseFontBitmapsA(gl.dc, 0, 256, base)) << platform_test::lastErrorText();
    glViewport(0, 0, 120, 40);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Has to precede glRasterPos2f, which latches the current colour for the bitmaps that follow;
    // a later glColor3f would not change them.
    glColor3f(1, 1, 1);
    glRasterPos2f(-0.9f, -0.4f);
    glListBase(base);

    GLfloat before[4], afterSpace[4], afterText[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
    glCallLists(1, GL_UNSIGNED_BYTE, " ");
    glGetFloatv(GL_CURRENT_RASTER_POSITION, afterSpace);
    // Four characters, the gap included, so the raster position must move by four times the
    // advance of the single space.
    glCallLists(4, GL_UNSIGNED_BYTE, "HI W");
    glGetFloatv(GL_CURRENT_RASTER_POSITION, afterText);
    float space = afterSpace[0] - before[0];
    EXPECT_GT(space, 0.0f) << "a space moves the raster position on";
    EXPECT_FLOAT_EQ(afterText[0] - afterSpace[0], 4 * space) << "the core font is fixed-width";

    glFinish();
    std::vector<GLubyte> pixels(120 * 40 * 4);
    // Nothing has been swapped, so the text is still in the back buffer.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 120, 40, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lit = 0;
    // Start values outside the picture: if no pixel is lit, the width below comes out as -1 - 120
    // = -121 and fails.
    int firstColumn = 120, lastColumn = -1;
    // Text is white on black, so the red byte alone tells ink from background.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (pixels[(y * 120 + x) * 4] > 128) {
                ++lit;
                if (x < firstColumn)
                    firstColumn = x;
                if (x > lastColumn)
                    lastColumn = x;
            }
    EXPECT_GT(lit, 20) << "the glyphs are drawn";
    // The ink starts after the leading space and spans the three glyphs and gap.
    int origin = int(before[0]);
    // If the origin is 6 and the advance 6, H starts at column 12 and W at 30. Ink must then begin
    // at 12 or later, and first and last column must lie more than 18 apart, which needs the W.
    EXPECT_GE(firstColumn, origin + int(space));
    EXPECT_GT(lastColumn - firstColumn, int(3 * space));
    closeGLWindow(&gl);
}

}  // namespace
