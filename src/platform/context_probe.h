// A context made and dropped again to read what it runs on, through the
// program's own Win32 calls: a hidden window, the first double-buffered RGBA
// format, a context made current. Shared by the device probes of both
// platforms; nothing of it stays behind.
#pragma once

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/platform_info.h"

namespace platform_probe {

// The system's text for the last error code, without its line break, after
// the step that failed; for the first window, which is where the window
// system is connected, the text alone says it (the display, the socket).
inline void lastErrorText(const char* step, char* text, size_t size, bool connecting = false) {
    DWORD code = GetLastError();
    char reason[512] = "";
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reason, sizeof reason, nullptr);
    while (length > 0 && (reason[length - 1] == '\n' || reason[length - 1] == '\r')) {
        reason[--length] = '\0';
    }
    if (length == 0) {
        snprintf(text, size, "%s (error %lu)", step, static_cast<unsigned long>(code));
    } else if (connecting) {
        snprintf(text, size, "%s", reason);
    } else {
        snprintf(text, size, "%s: %s", step, reason);
    }
}

inline void copyGlString(GLenum name, char* text, size_t size) {
    const GLubyte* value = glGetString(name);
    snprintf(text, size, "%s", value ? reinterpret_cast<const char*>(value) : "(unknown)");
}

// Fills where, renderer and version of probe, or problem with the step that
// failed and why; reachable says which.
inline void probeContext(DeviceProbe* probe) {
    const char* className = "OrbitariumProbe";
    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    if (RegisterClassExA(&windowClass) == 0) {
        lastErrorText("Cannot create window class", probe->problem, sizeof probe->problem);
        return;
    }
    // Never shown: a context needs a drawable, not a picture.
    HWND window = CreateWindowExA(0, className, "Orbitarium", WS_POPUP, 0, 0, 64, 64, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    HDC dc = window ? GetDC(window) : nullptr;
    HGLRC context = nullptr;
    if (!window) {
        lastErrorText("Cannot create window", probe->problem, sizeof probe->problem, true);
    } else if (!dc) {
        lastErrorText("Cannot create device context", probe->problem, sizeof probe->problem);
    } else {
        PIXELFORMATDESCRIPTOR descriptor;
        memset(&descriptor, 0, sizeof descriptor);
        descriptor.nSize = sizeof descriptor;
        descriptor.nVersion = 1;
        descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        descriptor.iPixelType = PFD_TYPE_RGBA;
        descriptor.cColorBits = 24;
        descriptor.cDepthBits = 16;
        int format = ChoosePixelFormat(dc, &descriptor);
        if (format == 0) {
            lastErrorText("Cannot create pixel format", probe->problem, sizeof probe->problem);
        } else if (!SetPixelFormat(dc, format, &descriptor)) {
            lastErrorText("Cannot set pixel format", probe->problem, sizeof probe->problem);
        } else if ((context = wglCreateContext(dc)) == nullptr) {
            lastErrorText("Cannot create OpenGL context", probe->problem, sizeof probe->problem);
        } else if (!wglMakeCurrent(dc, context)) {
            lastErrorText("Cannot make OpenGL context current", probe->problem,
                          sizeof probe->problem);
        } else {
            copyGlString(GL_RENDERER, probe->renderer, sizeof probe->renderer);
            copyGlString(GL_VERSION, probe->version, sizeof probe->version);
            PlatformDescription description;
            describePlatform(&description);
            snprintf(probe->where, sizeof probe->where, "%s", description.connection);
            probe->reachable = 1;
            wglMakeCurrent(nullptr, nullptr);
        }
    }
    if (context) {
        wglDeleteContext(context);
    }
    if (dc) {
        ReleaseDC(window, dc);
    }
    if (window) {
        DestroyWindow(window);
    }
    UnregisterClassA(className, GetModuleHandleA(nullptr));
}

}  // namespace platform_probe
