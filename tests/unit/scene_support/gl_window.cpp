/*
 * Gives each scene test a real window with a current GL context, and reads back what was drawn.
 * The handles and the size go into the program's own WindowHandles and ClientSize, so the code
 * under test finds them where it normally looks. The fixture restores the records first, the test
 * then opens its window, and teardown releases whatever was opened. The pixel readers take their
 * dimensions from ClientSize, and reading the back buffer also needs the context to be current.
 */
#include "scene_support/gl_window.h"

#include <math.h>
#include <stdlib.h>

#include <ostream>

#include "results/run_results.h"
#include "run_records.h"
#include "scene/sphere_field.h"
#include "scene_support/seams.h"
#include "state/long_options.h"
#include "window/window.h"

namespace scene_test {

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Allows one step per channel for rounding: 127 matches 128 but not 129.
bool closeTo(const Rgb& a, const Rgb& b) {
    return abs(a.r - b.r) <= 1 && abs(a.g - b.g) <= 1 && abs(a.b - b.b) <= 1;
}

namespace {

const char kClassName[] = "OrbitariumSceneTest";

LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Each failing step records a test failure and returns false without cleaning up; handles stored
// so far stay in WindowHandles, where closeGlWindow finds them.
bool openGlWindow(int width, int height) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // A private device context keeps its pixel format and stays valid for as long as the window
    // lives.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = testWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = kClassName;
    // The class stays registered after the first window, so later tests in the same process get
    // the already-exists error, which counts as success.
    if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ADD_FAILURE() << "RegisterClassExA failed: " << GetLastError();
        return false;
    }
    // A popup without a border has a client area equal to the requested size, which is why width
    // and height can go straight into ClientSize.
    HWND window = CreateWindowExA(0, kClassName, "scene test", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                  height, NULL, NULL, windowClass.hInstance, NULL);
    if (window == NULL) {
        ADD_FAILURE() << "CreateWindowExA failed: " << GetLastError();
        return false;
    }
    WindowHandles.window = window;
    WindowHandles.deviceContext = GetDC(window);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    const int index = ChoosePixelFormat(WindowHandles.deviceContext, &format);
    // The format must be set before wglCreateContext, and a window accepts one only once, so each
    // opening makes a new window.
    if (index == 0 || !SetPixelFormat(WindowHandles.deviceContext, index, &format)) {
        ADD_FAILURE() << "no pixel format: " << GetLastError();
        return false;
    }
    WindowHandles.renderingContext = wglCreateContext(WindowHandles.deviceContext);
    if (WindowHandles.renderingContext == NULL ||
        !wglMakeCurrent(WindowHandles.deviceContext, WindowHandles.renderingContext)) {
        ADD_FAILURE() << "no rendering context: " << GetLastError();
        return false;
    }
    ClientSize.clientWidth = width;
    ClientSize.clientHeight = height;
    return true;
}

FrameTarget frameTarget() {
    return {WindowHandles.deviceContext, ClientSize.clientWidth, ClientSize.clientHeight};
}

// Releases in reverse order of creation. Each handle is tested and then nulled, so a half-opened
// window or a second call does no harm.
void closeGlWindow() {
    // A test that sets up the scene again must not lose the first quadric.
    if (SceneResources.sphereQuadric != NULL) {
        gluDeleteQuadric(SceneResources.sphereQuadric);
        SceneResources.sphereQuadric = NULL;
    }
    if (WindowHandles.renderingContext != NULL) {
        wglMakeCurrent(NULL, NULL);
        wglDeleteContext(WindowHandles.renderingContext);
        WindowHandles.renderingContext = NULL;
    }
    if (WindowHandles.deviceContext != NULL) {
        ReleaseDC(WindowHandles.window, WindowHandles.deviceContext);
        WindowHandles.deviceContext = NULL;
    }
    if (WindowHandles.window != NULL) {
        DestroyWindow(WindowHandles.window);
        WindowHandles.window = NULL;
    }
}

std::vector<uint8_t> readBackBuffer() {
    std::vector<uint8_t> pixels((size_t)ClientSize.clientWidth * ClientSize.clientHeight * 3);
    glReadBuffer(GL_BACK);
    // The default alignment of 4 would pad rows: at width 33 a row takes 99 bytes but would be
    // written as 100, running past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, ClientSize.clientWidth, ClientSize.clientHeight, GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data());
    return pixels;
}

// Rows run from the bottom up, as glReadPixels delivers them. At width 64, pixel (2, 1) starts at
// byte (64 + 2) * 3 = 198.
Rgb Image::at(int x, int y) const {
    const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

std::set<Rgb> Image::colors() const {
    std::set<Rgb> found;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        found.insert(Rgb{rgb[i], rgb[i + 1], rgb[i + 2]});
    }
    return found;
}

Image backBufferImage() {
    return Image{ClientSize.clientWidth, ClientSize.clientHeight, readBackBuffer()};
}

// Uses the bytes recorded by the seams, not the back buffer, and assumes they were captured at the
// present ClientSize.
Image shownFrame() {
    return Image{ClientSize.clientWidth, ClientSize.clientHeight, seams::record.lastShownFrame};
}

// Needs a negative z, in front of the eye. The shorter side sets the scale: in a 200 by 100
// window, (1, 0, -3) gives 0.5 / 2 = 0.25 across and lands at (125, 50), with y counted from the
// bottom as in Image::at.
void projectToWindow(float x, float y, float z, float* windowX, float* windowY) {
    const int w = ClientSize.clientWidth;
    const int h = ClientSize.clientHeight;
    const double shorter = w < h ? w : h;
    const double ndcX = (x * 1.5 / -z) / (w / shorter);
    const double ndcY = (y * 1.5 / -z) / (h / shorter);
    *windowX = (float)((ndcX + 1.0) * 0.5 * w);
    *windowY = (float)((ndcY + 1.0) * 0.5 * h);
}

// Lets applyHueColor set the current colour, reads it back and restores the earlier state, so a
// test can call this between draws. A component of 0.5 is 127.5 and rounds to 128.
Rgb hueColorBytes(double phase) {
    glPushAttrib(GL_CURRENT_BIT | GL_LIGHTING_BIT);
    applyHueColor(phase);
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    glPopAttrib();
    return Rgb{(int)lround(color[0] * 255.0), (int)lround(color[1] * 255.0),
               (int)lround(color[2] * 255.0)};
}

// Runs before a window exists; restoring the window's records later would lose live handles.
void GlTest::SetUp() {
    restoreRunRecords();
    restoreLongOptionDefaults();
    restoreResultsDefaults();
    seams::reset();
}

void GlTest::openWindow(int width, int height) {
    ASSERT_TRUE(openGlWindow(width, height));
}

// Also runs after a fatal failure in the test body, so the window never outlives its test.
void GlTest::TearDown() {
    closeGlWindow();
}

}  // namespace scene_test
