// EGL failures that cannot be caused for real, injected at the link seam
// (ld --wrap): each one reaches the caller as a failed Win32 call whose
// last error says which EGL step failed and with which EGL error. Also a
// GL context whose error flag never clears (as a lost one may report).
#include <EGL/egl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "../pinned_libraries.h"
#include "platform/linux/layer_reset.h"
#include "platform/platform.h"

// The EGL call to fail (by name), and the error EGL then reports.
static const char* failingCall = "";
static EGLint injectedError = EGL_SUCCESS;
// glGetError reports GL_INVALID_OPERATION on every call.
static bool glErrorStuck = false;

static bool shouldFail(const char* call) {
    if (strcmp(failingCall, call) != 0)
        return false;
    injectedError = strcmp(call, "eglInitialize") == 0 ? EGL_NOT_INITIALIZED : EGL_BAD_ALLOC;
    return true;
}

extern "C" {
EGLBoolean __real_eglInitialize(EGLDisplay, EGLint*, EGLint*);
EGLSurface __real_eglCreatePbufferSurface(EGLDisplay, EGLConfig, const EGLint*);
EGLContext __real_eglCreateContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
EGLBoolean __real_eglMakeCurrent(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
EGLint __real_eglGetError(void);
GLenum __real_glGetError(void);

EGLBoolean __wrap_eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
    if (shouldFail("eglInitialize"))
        return EGL_FALSE;
    return __real_eglInitialize(display, major, minor);
}
EGLSurface __wrap_eglCreatePbufferSurface(EGLDisplay display, EGLConfig config,
                                          const EGLint* attributes) {
    if (shouldFail("eglCreatePbufferSurface"))
        return EGL_NO_SURFACE;
    return __real_eglCreatePbufferSurface(display, config, attributes);
}
EGLContext __wrap_eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share,
                                   const EGLint* attributes) {
    if (shouldFail("eglCreateContext"))
        return EGL_NO_CONTEXT;
    return __real_eglCreateContext(display, config, share, attributes);
}
EGLBoolean __wrap_eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                                 EGLContext context) {
    // Releasing never fails here; binding does when asked.
    if (context != EGL_NO_CONTEXT && shouldFail("eglMakeCurrent"))
        return EGL_FALSE;
    return __real_eglMakeCurrent(display, draw, read, context);
}
EGLint __wrap_eglGetError(void) {
    if (injectedError != EGL_SUCCESS) {
        EGLint error = injectedError;
        injectedError = EGL_SUCCESS;
        return error;
    }
    return __real_eglGetError();
}
GLenum __wrap_glGetError(void) {
    if (glErrorStuck)
        return GL_INVALID_OPERATION;
    return __real_glGetError();
}
}

namespace {

LRESULT CALLBACK plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string lastErrorText() {
    char text[1024] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), LANG_USER_DEFAULT, text, sizeof text, nullptr);
    return text;
}

class OffscreenFailures : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = plainProc;
        windowClass.lpszClassName = "FailureClass";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    // The layer back to its start, so the cases also run one after another
    // in one process.
    void TearDown() override {
        failingCall = "";
        glErrorStuck = false;
        platform_test::pinLoadedLibraries();
        layer::resetLayer();
    }

    HWND createWindow() {
        return CreateWindowExA(0, "FailureClass", "failures", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                               0, 200, 150, nullptr, nullptr, nullptr, nullptr);
    }
    // A window with the program's pixel format set (unless that is the step
    // that fails).
    HDC windowWithFormat(bool* formatSet) {
        HWND window = createWindow();
        EXPECT_NE(window, nullptr) << lastErrorText();
        HDC dc = GetDC(window);
        PIXELFORMATDESCRIPTOR descriptor = {};
        descriptor.nSize = sizeof descriptor;
        descriptor.nVersion = 1;
        descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        descriptor.cColorBits = 24;
        descriptor.cDepthBits = 24;
        int format = ChoosePixelFormat(dc, &descriptor);
        EXPECT_GT(format, 0);
        *formatSet = SetPixelFormat(dc, format, &descriptor) != FALSE;
        return dc;
    }
};

// A display that cannot be initialised fails window creation with the EGL
// step and error, and every later call that needs the driver the same way.
TEST_F(OffscreenFailures, InitializeFailureFailsCreationAndIsRemembered) {
    failingCall = "eglInitialize";
    EXPECT_EQ(createWindow(), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_WINDOW_SYSTEM);
    EXPECT_EQ(lastErrorText(), "eglInitialize failed: EGL error 0x3001\n");

    failingCall = "";
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(createWindow(), nullptr) << "a failed connection is not retried";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_WINDOW_SYSTEM);
    EXPECT_EQ(lastErrorText(), "eglInitialize failed: EGL error 0x3001\n");
}

TEST_F(OffscreenFailures, PbufferFailureFailsSetPixelFormat) {
    failingCall = "eglCreatePbufferSurface";
    bool formatSet = true;
    HDC dc = windowWithFormat(&formatSet);
    EXPECT_FALSE(formatSet);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_WINDOW_SYSTEM);
    EXPECT_EQ(lastErrorText(), "eglCreatePbufferSurface failed: EGL error 0x3003\n");
    EXPECT_EQ(GetPixelFormat(dc), 0);

    // Nothing was lost: the next attempt works.
    failingCall = "";
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.cColorBits = 24;
    int format = ChoosePixelFormat(dc, &descriptor);
    EXPECT_TRUE(SetPixelFormat(dc, format, &descriptor)) << lastErrorText();
}

TEST_F(OffscreenFailures, ContextFailureFailsWglCreateContext) {
    bool formatSet = false;
    HDC dc = windowWithFormat(&formatSet);
    ASSERT_TRUE(formatSet);
    failingCall = "eglCreateContext";
    EXPECT_EQ(wglCreateContext(dc), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_WINDOW_SYSTEM);
    EXPECT_EQ(lastErrorText(), "eglCreateContext failed: EGL error 0x3003\n");
}

TEST_F(OffscreenFailures, BindFailureFailsWglMakeCurrent) {
    bool formatSet = false;
    HDC dc = windowWithFormat(&formatSet);
    ASSERT_TRUE(formatSet);
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr) << lastErrorText();
    failingCall = "eglMakeCurrent";
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_WINDOW_SYSTEM);
    EXPECT_EQ(lastErrorText(), "eglMakeCurrent failed: EGL error 0x3003\n");
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(wglDeleteContext(context));
}

// The font lists clear the flags left before them a bounded number of
// times: an error that never clears fails the call instead of holding it.
TEST_F(OffscreenFailures, AnErrorFlagThatNeverClearsFailsTheFontLists) {
    bool formatSet = false;
    HDC dc = windowWithFormat(&formatSet);
    ASSERT_TRUE(formatSet);
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr) << lastErrorText();
    ASSERT_TRUE(wglMakeCurrent(dc, context)) << lastErrorText();
    GLuint base = glGenLists(257);
    glErrorStuck = true;
    EXPECT_FALSE(wglUseFontBitmapsA(dc, 0, 256, base));
    glErrorStuck = false;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_GL);
    EXPECT_EQ(lastErrorText(), "glNewList failed: GL error 0x502\n");
    wglMakeCurrent(nullptr, nullptr);
    EXPECT_TRUE(wglDeleteContext(context));
}

}  // namespace
