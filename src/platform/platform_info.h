// What the program asks of the platform beyond the Win32 subset: the choice
// of window system and device, the swap interval, and a description of what
// it runs on for the information block and the results file. Every call but
// describePlatform is made before the first window exists.
#pragma once

enum class WindowSystemChoice { fromEnvironment, x11, wayland, offscreen };

// False when this platform has no such window system (Windows has only its
// own, which is what fromEnvironment gives there).
bool chooseWindowSystem(WindowSystemChoice choice);

// The EGL device of off-screen runs by its number in the device list; -1
// leaves the choice to the layer.
void chooseOffscreenDevice(int index);

// The swap interval set on every context made current (0, the default: a
// swap never waits for vertical blank).
void requestSwapInterval(int interval);

// Sets the requested swap interval on the context just made current. On
// Windows the program does it so, by this call; the Linux layer has set it
// already as the context was made current, and the call does nothing.
void applySwapInterval();

struct PlatformDescription {
    char windowSystem[32];  // the driver: "x11", "wayland", "offscreen" (as --window-system names
                            // them), or "Win32"
    char connection[256];   // display and server, or EGL platform and device
    char swapControl[64];   // the extension that set the interval; empty when none could
    int swapIntervalRequested;
    int swapIntervalSet;  // 1 when the requested interval took effect
};

// Fills description; meaningful once a rendering context is current.
void describePlatform(PlatformDescription* description);

// The width of the terminal on standard error, in columns; 80 when it is
// not a terminal.
int standardErrorColumns();
