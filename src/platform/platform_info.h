// What the program asks of the platform beyond the Win32 subset: the choice
// of window system and device, the swap interval, and a description of what
// it runs on for the information block and the results file. Every call but
// describePlatform is made before the first window exists.
#pragma once

enum class WindowSystemChoice { fromEnvironment, x11, wayland, offscreen };

// Takes the ends from outside (on Linux SIGINT, SIGTERM and SIGHUP) from
// the first instant of the program: one that comes during start-up waits
// and reaches the first window as a close, so it ends the run as one that
// comes later does. Windows has no such signals; nothing to do there.
void holdEndSignals();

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

// What --list-devices shows of one thing a run could draw on: a window
// system's display, or an off-screen EGL device.
struct DeviceProbe {
    WindowSystemChoice windowSystem;  // x11, wayland, offscreen; fromEnvironment for Windows' own
    int device;         // the number --device takes; -1 for a display or EGL's default display
    int chosen;         // 1: where a run with the same choices draws
    int reachable;      // 1: a context was made on it
    char where[256];    // the display or device and its server or implementation
    char problem[512];  // why it cannot be drawn on; empty when it can
    char renderer[256];
    char version[256];
};

constexpr int kMaxDeviceProbes = 24;

// Probes every window system and off-screen EGL device of the platform,
// honouring the choices made so far (they decide `chosen`), each apart from
// the program (on Linux in a process of its own, so that a driver that
// crashes or hangs costs only its own entry, all of them at once) and
// within timeoutSeconds.
// Fills at most capacity entries and returns their number. Before the first
// window.
int probeDevices(DeviceProbe* probes, int capacity, double timeoutSeconds);

// Where a run with the choices made so far draws and what chose it, as a
// phrase: "x11, as DISPLAY=\":1\" chooses", "offscreen, by --window-system",
// "Win32, the only one".
void explainWindowSystemChoice(char* text, int size);

// What the error code of a failed window-system step says the user can do
// about it: a display that cannot be opened (an X display or a Wayland
// compositor that is not there), or nothing in particular.
enum class DisplayProblem { none, x11Unavailable, waylandUnavailable };
DisplayProblem displayProblem(unsigned long code);

// The width of the terminal on standard error, in columns; 80 when it is
// not a terminal.
int standardErrorColumns();

// Presentation feedback: when each swapped frame reached the screen, as the
// window system tells it (Wayland's wp_presentation). Asked per swap;
// answered frames later, read in the event poll that the message loop runs
// anyway.
enum class PresentationSupport { notApplicable, notAvailable, available };

// The flags of a presented frame, as wp_presentation gives them.
constexpr unsigned kPresentedVsync = 0x1;
constexpr unsigned kPresentedHwClock = 0x2;
constexpr unsigned kPresentedHwCompletion = 0x4;
constexpr unsigned kPresentedZeroCopy = 0x8;

struct PresentationEvent {
    unsigned long long frame;  // the tag its swap was asked with
    int presented;             // 0: discarded, never shown
    double seconds;            // when it was shown, on QueryPerformanceCounter's clock
    double refreshSeconds;     // the output's refresh period; 0 when unknown
    unsigned flags;
};

// Once the window is up: whether feedback comes, and why not (a phrase).
PresentationSupport presentationSupport(char* reason, int size);
// The compositor's presentation clock by name ("CLOCK_MONOTONIC"), and
// its offset from ours in seconds, measured when it was announced.
void presentationClock(char* name, int size, double* offsetSeconds);
// How far the two clocks have moved apart since the offset was taken, in
// seconds; checked at each report.
double presentationClockDrift();
// The next swap's feedback carries this tag.
void askPresentation(unsigned long long frame);
// Moves up to capacity answers read so far into events; returns how many.
int takePresentations(PresentationEvent* events, int capacity);
