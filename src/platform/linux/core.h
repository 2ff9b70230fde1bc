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
// The driver once it has connected (lost since or not); null before that
// and after a failed connection. Connects nothing.
const Driver* connectedDriver();
bool connectionLost();
// Fails the call with the lost connection's text.
void failLost();
// Disconnects the driver if one connected, and forgets the choice and its
// outcome: the next activeDriver() chooses and connects again.
void disconnectDriver();

// SIGINT, SIGTERM and SIGHUP are caught from the first window on.
void installSignalHandlers();
// True once for each close signal caught since the last call.
bool takeCloseSignal();
// Blocks until a close signal is caught.
void waitForSignal();
// Drops a close signal that was caught and not taken.
void forgetCloseSignal();

// The window behind a handle; null (last error set) for a bad handle.
struct WindowRecord;
WindowRecord* findWindow(HWND window);
WindowRecord* findWindowOfDc(HDC dc);
HWND handleOf(const WindowRecord* record);
HDC dcOf(const WindowRecord* record);
DriverWindow* nativeOf(const WindowRecord* record);
int pixelFormatOf(const WindowRecord* record);
void setPixelFormatOf(WindowRecord* record, int format);

// For resetLayer(): each part back to its start, without any window-system
// call (the driver's disconnect destroys what it holds).
void forgetWindows();   // classes, windows, queues
void forgetContexts();  // rendering contexts and the current one
void forgetChoices();   // window system, device and swap interval chosen

// The detail text kept with the last error, empty when there is none.
const char* lastErrorDetail();

}  // namespace layer
