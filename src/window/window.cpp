// The program's one window, its pixel format and OpenGL rendering context,
// the numbered failure report and the teardown.
#include "window/window.h"

#include <stdio.h>

#include "platform/platform.h"
#include "platform/platform_info.h"
#include "state/long_options.h"
#include "state/program_state.h"
#include "window/message_loop.h"

ClientSizeRecord ClientSize = {1240, 900};
WindowHandlesRecord WindowHandles = {nullptr, nullptr, nullptr};
EventFlagsRecord EventFlags = {0, 0};

namespace {

const char kClassName[] = "Orbitarium";
const char kWindowTitle[] = "Orbitarium";

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "pixel format descriptor is 40 bytes");

// Each window-system step that can fail reports with its own fixed number.
constexpr int kStepRegisterClass = 442;
constexpr int kStepCreateWindow = 446;
constexpr int kStepGetDC = 452;
constexpr int kStepChoosePixelFormat = 455;
constexpr int kStepSetPixelFormat = 458;
constexpr int kStepCreateContext = 460;
constexpr int kStepMakeCurrent = 463;

void fillPixelFormatDescriptor(PIXELFORMATDESCRIPTOR* descriptor) {
    descriptor->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor->nVersion = 1;
    descriptor->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    if (RunSettings.stereoMode) {
        descriptor->dwFlags |= PFD_STEREO;
    }
    descriptor->iPixelType = PFD_TYPE_RGBA;
    descriptor->cColorBits = 24;
    descriptor->cRedBits = 0;
    descriptor->cRedShift = 0;
    descriptor->cGreenBits = 0;
    descriptor->cGreenShift = 0;
    descriptor->cBlueBits = 0;
    descriptor->cBlueShift = 0;
    descriptor->cAlphaBits = 0;
    descriptor->cAlphaShift = 0;
    descriptor->cAccumBits = 0;
    descriptor->cAccumRedBits = 0;
    descriptor->cAccumGreenBits = 0;
    descriptor->cAccumBlueBits = 0;
    descriptor->cAccumAlphaBits = 0;
    descriptor->cDepthBits = 24;
    descriptor->cStencilBits = 0;
    descriptor->cAuxBuffers = 0;
    descriptor->iLayerType = PFD_MAIN_PLANE;
    descriptor->bReserved = 0;
    descriptor->dwLayerMask = 0;
    descriptor->dwVisibleMask = 0;
    descriptor->dwDamageMask = 0;
}

// One line after the report of a display that cannot be opened: what to do
// instead.
void writeDisplayHint(DisplayProblem problem) {
    const char* variable = nullptr;
    switch (problem) {
        case DisplayProblem::none:
            return;
        case DisplayProblem::x11Unavailable:
            variable = "DISPLAY";
            break;
        case DisplayProblem::waylandUnavailable:
            variable = "WAYLAND_DISPLAY";
            break;
    }
    if (LongOptions.windowSystem == WindowSystemChoice::fromEnvironment) {
        fprintf(stderr,
                "Hint: unset %s to draw off-screen, or use --window-system=offscreen "
                "(--list-devices shows what can be reached)\n",
                variable);
    } else {
        fprintf(stderr,
                "Hint: use --window-system=offscreen to draw off-screen "
                "(--list-devices shows what can be reached)\n");
    }
}

}  // namespace

bool openWindow() {
    // The value calls are made in field order: module, application icon,
    // cursor, brush, logo icon.
    WNDCLASSEXA windowClass;
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    windowClass.hIconSm = LoadIconA(nullptr, IDI_WINLOGO);
    if (RegisterClassExA(&windowClass) == 0) {
        reportWin32Error(kStepRegisterClass, "Cannot create window class");
        return false;
    }

    // The creation events (the first WM_SIZE among them) reach windowProc
    // inside this call, so ClientSize follows the client area from here on.
    WindowHandles.window = CreateWindowExA(
        0, kClassName, kWindowTitle, WindowRequest.windowStyle, 0, 0, WindowRequest.outerWidth,
        WindowRequest.outerHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (WindowHandles.window == nullptr) {
        reportWin32Error(kStepCreateWindow, "Cannot create window");
        return false;
    }

    RECT client = {0, 0, 0, 0};
    GetClientRect(WindowHandles.window, &client);
    fprintf(stderr, "Client area of window: %d x %d pixels\n",
            static_cast<int>(static_cast<long long>(client.right) - client.left),
            static_cast<int>(static_cast<long long>(client.bottom) - client.top));

    WindowHandles.deviceContext = GetDC(WindowHandles.window);
    if (WindowHandles.deviceContext == nullptr) {
        reportWin32Error(kStepGetDC, "Cannot create device context");
        return false;
    }

    // Whatever format comes back is used as it is, stereo or not.
    PIXELFORMATDESCRIPTOR descriptor;
    fillPixelFormatDescriptor(&descriptor);
    int format = ChoosePixelFormat(WindowHandles.deviceContext, &descriptor);
    if (format == 0) {
        reportWin32Error(kStepChoosePixelFormat, "Cannot create pixel format");
        return false;
    }
    fprintf(stderr, "Pixel Format of window: %d\n", format);
    if (!SetPixelFormat(WindowHandles.deviceContext, format, &descriptor)) {
        reportWin32Error(kStepSetPixelFormat, "Cannot set pixel format");
        return false;
    }

    WindowHandles.renderingContext = wglCreateContext(WindowHandles.deviceContext);
    if (WindowHandles.renderingContext == nullptr) {
        reportWin32Error(kStepCreateContext, "Cannot create OpenGL context");
        return false;
    }
    if (!wglMakeCurrent(WindowHandles.deviceContext, WindowHandles.renderingContext)) {
        reportWin32Error(kStepMakeCurrent, "Cannot make OpenGL context current");
        return false;
    }
    applySwapInterval();

    const GLubyte* renderer = glGetString(GL_RENDERER);
    fprintf(stderr, "OpenGL Renderer: %s\n",
            renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "(null)");
    return true;
}

// Must run right after the failing call, while the last error is still its.
void reportWin32Error(int step, const char* message) {
    DWORD code = GetLastError();
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), SystemMessageText,
                                  kSystemMessageTextSize, nullptr);
    // Without a system text the failure shows only in the exit status. The
    // system text brings its own line break.
    if (length != 0) {
        fprintf(stderr, "WIN32 ERROR in line %d:\n%s\n%s", step, message, SystemMessageText);
        writeDisplayHint(displayProblem(code));
    }
}

// The context is deleted while still current; the window class stays
// registered.
void tearDown() {
    if (WindowHandles.renderingContext != nullptr) {
        wglDeleteContext(WindowHandles.renderingContext);
        WindowHandles.renderingContext = nullptr;
    }
    releaseWindow();
}

void releaseWindow() {
    if (WindowHandles.deviceContext != nullptr) {
        ReleaseDC(WindowHandles.window, WindowHandles.deviceContext);
        WindowHandles.deviceContext = nullptr;
    }
    if (WindowHandles.window != nullptr) {
        DestroyWindow(WindowHandles.window);
        WindowHandles.window = nullptr;
    }
}

void restoreWindowDefaults() {
    ClientSize = {1240, 900};
    WindowHandles = {nullptr, nullptr, nullptr};
    EventFlags = {0, 0};
}
