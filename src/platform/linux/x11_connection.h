// What x11_driver.cpp shares with glx_context.cpp: the open connection and
// its scoped error traps (sync, record, sync), so that every GLX request
// that can fail is trapped and named as the X requests are.
#pragma once

#include <X11/Xlib.h>

namespace layer {

Display* x11Display();
int x11Screen();
// The connection is gone: never touch the display again.
bool x11Lost();
// True while the connection holds, after a round trip that finds out.
bool x11Alive();
// Reports a lost connection once; true when it is lost.
bool x11ConnectionGone();
// Fails the call for a lost connection; true when it is lost.
bool failIfX11Gone(const char* step);
// The trap around requests that can fail: false from the begin (with the
// call failed) when the connection is lost; false from the end after a
// caught error, with the call failed for step and the X error text.
bool beginX11Trap(const char* step);
bool endX11Trap(const char* step);
// Ends the trap without failing the call; true when an error was caught.
bool endX11TrapQuietly();

}  // namespace layer
