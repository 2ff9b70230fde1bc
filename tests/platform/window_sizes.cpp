// Window sizes on every driver: the client area that an outer size gives,
// clamping to the tracking sizes, clients of 0, and resizing with
// MoveWindow. The drawable is checked through GL: a context's first
// viewport is the size of the drawable it is made current on.
#include <string>

#include "layer_fixture.h"

namespace platform_test {
namespace {

using WindowSizes = LayerTest;

TEST_P(WindowSizes, MetricsAreFixedFramesAndTheScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);
    EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
    // Windows lets a window pass the screen by its frames; on Wayland the
    // whole window, frames of these sizes included, fits the screen.
    int beyond = onWayland() ? 0 : 12;
    EXPECT_EQ(GetSystemMetrics(SM_CXMAXTRACK), 1920 + beyond);
    EXPECT_EQ(GetSystemMetrics(SM_CYMAXTRACK), 1080 + beyond);
}

struct SizeCase {
    const char* name;
    DWORD style;
    int outerWidth, outerHeight;
    int clientWidth, clientHeight;              // as GetClientRect and WM_SIZE give them
    int waylandWidth = -1, waylandHeight = -1;  // where Wayland's differ
};

// The program's default client area is 1240 x 900. Outer sizes are clamped
// to [SM_CXMINTRACK, SM_CXMAXTRACK] for overlapped windows, never for popups.
const SizeCase kSizeCases[] = {
    {"overlapped 300 x 200", WS_OVERLAPPEDWINDOW, 300, 200, 292, 173},
    {"overlapped default 1248 x 927", WS_OVERLAPPEDWINDOW, 1248, 927, 1240, 900},
    {"overlapped beyond max track", WS_OVERLAPPEDWINDOW, 100000, 100000, 1924, 1065, 1912, 1053},
    {"overlapped smaller than the frames", WS_OVERLAPPEDWINDOW, 5, 5, 104, 0},
    {"popup 300 x 200", WS_POPUP, 300, 200, 300, 200},
    {"popup the screen", WS_POPUP, 1920, 1080, 1920, 1080},
    {"popup 0 x 0", WS_POPUP, 0, 0, 0, 0},
};

LPARAM lastSizeSent() {
    LPARAM size = -1;
    for (const LoggedMessage& entry : messageLog()) {
        if (entry.message == WM_SIZE && entry.sent)
            size = entry.lParam;
    }
    return size;
}

// The client size a default-style window gets from the metrics.
TEST_P(WindowSizes, ClientIsOuterMinusFramesAndCaption) {
    int frameX = GetSystemMetrics(SM_CXFRAME), frameY = GetSystemMetrics(SM_CYFRAME);
    int caption = GetSystemMetrics(SM_CYCAPTION);
    HWND window = createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 640, 480);
    ASSERT_NE(window, nullptr) << lastErrorText();
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 640 - 2 * frameX);
    EXPECT_EQ(client.bottom, 480 - 2 * frameY - caption);
}

TEST_P(WindowSizes, TableOfOuterSizes) {
    for (SizeCase size : kSizeCases) {
        SCOPED_TRACE(size.name);
        if (onWayland() && size.waylandWidth >= 0) {
            size.clientWidth = size.waylandWidth;
            size.clientHeight = size.waylandHeight;
        }
        clearMessageLog();
        GLWindow gl;
        ASSERT_TRUE(openGLWindow(&gl, size.style | WS_VISIBLE, size.outerWidth, size.outerHeight));
        EXPECT_EQ(lastSizeSent(), MAKELPARAM(size.clientWidth, size.clientHeight))
            << "WM_SIZE inside CreateWindowExA";
        RECT client;
        ASSERT_TRUE(GetClientRect(gl.window, &client));
        EXPECT_EQ(client.right, size.clientWidth);
        EXPECT_EQ(client.bottom, size.clientHeight);

        // The native drawable has the client size, and at least 1 x 1.
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], size.clientWidth > 0 ? size.clientWidth : 1);
        EXPECT_EQ(viewport[3], size.clientHeight > 0 ? size.clientHeight : 1);
        closeGLWindow(&gl);
    }
}

// MoveWindow sends WM_SIZE with the new client size, and the drawable
// follows: GL reaches its new far corner.
TEST_P(WindowSizes, MoveWindowResizesClientAndDrawable) {
    logBehaviour.validatePaint = true;
    GLWindow gl;
    ASSERT_TRUE(openGLWindow(&gl, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150));
    drainMessages(onWindowSystem() ? 200 : 0);
    clearMessageLog();
    ASSERT_TRUE(MoveWindow(gl.window, 0, 0, 408, 327, TRUE));
    EXPECT_EQ(lastSizeSent(), MAKELPARAM(400, 300)) << "WM_SIZE inside MoveWindow";
    RECT client;
    ASSERT_TRUE(GetClientRect(gl.window, &client));
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);

    // On X11 the drawable follows once the server has confirmed the new
    // size (which GetMessageA picks up) and GLX has revalidated it, which it
    // does at the next SwapBuffers: the frame after a resize may be clipped
    // to the old size, the ones after it are whole.
    unsigned char corner[4] = {};
    for (int attempt = 0; attempt < (onWindowSystem() ? 20 : 1); ++attempt) {
        if (attempt > 0) {
            drainMessages(50);
            SwapBuffers(gl.dc);
        }
        glViewport(0, 0, 400, 300);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        corner[0] = corner[1] = corner[2] = 7;
        glReadPixels(399, 299, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        if (corner[1] == 255)
            break;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[1], 255) << "the far corner of the resized client is not drawable";
    EXPECT_EQ(corner[2], 0);

    // Shrinking below the frames leaves a client of 0, and a drawable.
    clearMessageLog();
    ASSERT_TRUE(MoveWindow(gl.window, 0, 0, 2, 2, TRUE));
    ASSERT_TRUE(GetClientRect(gl.window, &client));
    EXPECT_EQ(client.bottom, 0);
    EXPECT_EQ(lastSizeSent(), MAKELPARAM(client.right, 0));
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    closeGLWindow(&gl);
}

INSTANTIATE_WINDOW_SYSTEM_TEST(WindowSizes);

}  // namespace
}  // namespace platform_test
