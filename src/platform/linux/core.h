// Shared between the layer's user, gdi, wgl and kernel parts; drivers do
// not include it.
#pragma once

#include "platform/linux/layer.h"

namespace layer {

// The driver for this process, connected on first use: the chosen window
// system, or else X11 when DISPLAY names a display, Wayland when only
// WAYLAND_DISPLAY does, off-screen when neither. Null (last error set) when
// it cannot connect or the connection was lost.
const Driver* activeDriver();
// The driver activeDriver connects to, by the choice and the environment.
const Driver* chosenDriver();
bool connectionLost();

// The window behind a handle; null (last error set) for a bad handle.
struct WindowRecord;
WindowRecord* findWindow(HWND window);
WindowRecord* findWindowOfDc(HDC dc);
HWND handleOf(const WindowRecord* record);
HDC dcOf(const WindowRecord* record);
DriverWindow* nativeOf(const WindowRecord* record);
int pixelFormatOf(const WindowRecord* record);
void setPixelFormatOf(WindowRecord* record, int format);

// The detail text kept with the last error, empty when there is none.
const char* lastErrorDetail();

}  // namespace layer
