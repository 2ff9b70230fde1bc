// How fast the window system's layer turns over paint messages: a 64 x 64
// window with a current context, whose procedure never validates, so
// GetMessageA returns WM_PAINT endlessly. Counts GetMessageA + DispatchMessageA
// per second for about 2 s without SwapBuffers and 2 s with it. Runs on the
// display in DISPLAY, or off-screen without one.
//   build/bench/layer_messages [seconds per phase]
#include <stdio.h>
#include <stdlib.h>

#include "platform/platform.h"

namespace {

// Set on WM_CLOSE and read by main between the phases, because the WM_QUIT that ends the first
// phase is consumed there and could not stop a second one.
bool quitting = false;

LRESULT CALLBACK benchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            return 0;  // stays invalid: the next WM_PAINT follows at once
        case WM_CLOSE:
            quitting = true;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

double seconds() {
    static LARGE_INTEGER frequency = {};
    // The counter frequency is fixed while the system runs, so it is queried once; zero means not
    // yet read.
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Messages per second over one phase; counts only WM_PAINT.
double measure(HDC dc, bool swap, double duration, long* count) {
    MSG message;
    long paints = 0;
    double start = seconds();
    double elapsed = 0.0;
    while (elapsed < duration) {
        // GetMessageA returns 0 for WM_QUIT and -1 on an error; either ends the phase early, and
        // elapsed keeps its value from the last completed message.
        if (GetMessageA(&message, nullptr, 0, 0) <= 0)
            break;
        DispatchMessageA(&message);
        // Other messages are dispatched but not counted, though the time they take still lowers
        // the rate.
        if (message.message == WM_PAINT) {
            ++paints;
            if (swap)
                SwapBuffers(dc);
        }
        elapsed = seconds() - start;
    }
    *count = paints;
    // 500000 paints in 2.0 s give 250000 per second; a phase that ends before its first message
    // has elapsed 0 and yields 0 instead of dividing by it.
    return elapsed > 0.0 ? paints / elapsed : 0.0;
}

// Reads GetLastError, so it must be called straight after the failing step. It exits with status 1
// and does not return, which lets main use each result without a further check.
void failed(const char* step) {
    char text[1024] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text,
                   nullptr);
    // System messages normally end with a line break, so the format adds none and the fallback
    // text brings its own.
    fprintf(stderr, "layer_messages: %s failed: %s", step, text[0] ? text : "unknown error\n");
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // atof gives 0 for text that is not a number, so "abc" falls back to 2 seconds just as "-1"
    // does.
    double duration = argc > 1 ? atof(argv[1]) : 2.0;
    if (duration <= 0.0)
        duration = 2.0;

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // The window keeps one device context for its whole life, so the pixel format and the GL
    // context stay tied to the dc used for swapping.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = benchProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "LayerMessagesBench";
    if (!RegisterClassExA(&windowClass))
        failed("RegisterClassExA");
    HWND window = CreateWindowExA(0, "LayerMessagesBench", "layer_messages", WS_POPUP | WS_VISIBLE,
                                  0, 0, 64, 64, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        failed("CreateWindowExA");
    HDC dc = GetDC(window);
    if (!dc)
        failed("GetDC");
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 24;
    descriptor.cDepthBits = 24;
    // The pixel format has to be set on the device context before wglCreateContext can make a
    // context for it.
    int format = ChoosePixelFormat(dc, &descriptor);
    if (format <= 0)
        failed("ChoosePixelFormat");
    if (!SetPixelFormat(dc, format, &descriptor))
        failed("SetPixelFormat");
    HGLRC context = wglCreateContext(dc);
    if (!context)
        failed("wglCreateContext");
    if (!wglMakeCurrent(dc, context))
        failed("wglMakeCurrent");

    // glGetString needs a current context, so this line is printed only after wglMakeCurrent.
    const char* display = getenv("DISPLAY");
    printf("window system: %s; renderer: %s\n", display && display[0] ? display : "off-screen",
           (const char*)glGetString(GL_RENDERER));
    long count = 0;
    double plain = measure(dc, false, duration, &count);
    printf("WM_PAINT via GetMessageA + DispatchMessageA:              %12.0f messages/s (%ld)\n",
           plain, count);
    if (!quitting) {
        double swapped = measure(dc, true, duration, &count);
        printf(
            "WM_PAINT via GetMessageA + DispatchMessageA + SwapBuffers: %12.0f messages/s (%ld)\n",
            swapped, count);
    }

    // Teardown runs in reverse: the context is made non-current before it is deleted, and the
    // window goes last.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    return 0;
}
