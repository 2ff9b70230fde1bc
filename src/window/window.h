// The program's window, its pixel format and rendering context, the
// numbered failure report and the teardown.
#pragma once

#include "platform/platform.h"

// The client area as the window procedure last saw it (WM_SIZE); before
// the window, the size the default window is made for.
struct ClientSizeRecord {
    int clientWidth;  // never below 1
    int clientHeight;
};

struct WindowHandlesRecord {
    HWND window;
    HDC deviceContext;
    HGLRC renderingContext;
};

// What the messages just dispatched asked the loop for (-i).
struct EventFlagsRecord {
    int redrawRequested;
    int advanceRequested;
};

extern ClientSizeRecord ClientSize;
extern WindowHandlesRecord WindowHandles;
extern EventFlagsRecord EventFlags;

// Registers the class, creates the window, device context, pixel format and
// rendering context, printing the start-up lines. False after a report.
bool openWindow();
// Prints "WIN32 ERROR in line <step>" with the system text of the last error.
void reportWin32Error(int step, const char* message);
void tearDown();
void releaseWindow();

// Every record here back to its start value. Only tests call this.
void restoreWindowDefaults();
