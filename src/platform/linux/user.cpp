// user32: window classes, windows, the message queue and its order, paint
// state, the default window procedure and metrics; a close signal reaches
// the windows from here (signals.cpp catches it). Everything lives in fixed
// tables: nothing is allocated per message or per frame.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/linux/core.h"

namespace layer {

// Keeps windows, classes and messages in fixed tables and maps Win32 calls onto the driver's
// native windows. Key and mouse reports from the driver are queued, while size, minimize and close
// reports call the window procedure directly. GetMessageA and PeekMessageA first pump the signal
// flag and the driver, then pick a message from the rings, the quit flag or the invalid flags. A
// window procedure may destroy its window at any time, so code that still needs a record after a
// send compares the generation it saved beforehand.
constexpr int kMaxClasses = 16;
constexpr int kMaxWindows = 16;
constexpr int kQueueSize = 256;

struct ClassRecord {
    bool used;
    char name[128];
    WNDCLASSEXA info;
};

struct WindowRecord {
    bool used;
    // Raised by each creation in this slot and kept when the window goes, so handles to the slot's
    // previous window stop matching.
    unsigned generation;
    WNDPROC proc;
    DWORD style;
    int x, y;
    int outerWidth, outerHeight;
    int clientWidth, clientHeight;  // as Win32 reports them; may be 0
    // onResize compares the driver's reports with this pair to tell an answer to our own request
    // from a size chosen outside.
    int nativeWidth, nativeHeight;  // as handed to the driver; at least 1
    bool minimized;
    bool invalid;   // the update region is not empty
    bool sizeSent;  // the first WM_SIZE and WM_MOVE have been sent
    // Made by the driver's createWindow and given back through its destroyWindow; null once the
    // window is gone.
    DriverWindow* native;
    int pixelFormat;
};

struct QueuedMessage {
    MSG message;
    char character;  // what a key press types, for TranslateMessage
};

struct MessageRing {
    QueuedMessage entries[kQueueSize];
    // Index of the oldest entry. The next free place is (head + count) % kQueueSize: head 250 with
    // count 10 puts the next message at 4.
    int head;
    int count;
};

namespace {

ClassRecord classes[kMaxClasses];
WindowRecord windows[kMaxWindows];
MessageRing postedMessages;
MessageRing inputMessages;
bool quitPending = false;
int quitCode = 0;

// The key press GetMessageA returned last, with the character it types.
MSG lastKeyMessage;
char lastKeyCharacter = 0;

// The top byte keeps the two kinds of handle apart, so a device context passed where a window is
// wanted fails in decode.
constexpr uintptr_t kWindowTag = 0x57000000;
constexpr uintptr_t kDcTag = 0x44000000;

// Packs the tag, the low 12 bits of the generation and slot + 1. A window in slot 2 with
// generation 5 becomes 0x57000503. Adding 1 to the slot leaves a low byte of 0 meaning no slot at
// all.
uintptr_t encode(uintptr_t tag, int slot, unsigned generation) {
    return tag | (uintptr_t(generation & 0xfff) << 8) | uintptr_t(slot + 1);
}

// Gives the record only when tag, slot, used flag and generation all agree; a null handle already
// fails on the tag. It reports no error itself, which lets driver callbacks drop events for
// windows that are gone, while findWindow and findWindowOfDc add the error for API callers.
WindowRecord* decode(uintptr_t value, uintptr_t tag) {
    if ((value & 0xff000000) != tag) {
        return nullptr;
    }
    int slot = int(value & 0xff) - 1;
    if (slot < 0 || slot >= kMaxWindows || !windows[slot].used) {
        return nullptr;
    }
    WindowRecord* record = &windows[slot];
    if (((value >> 8) & 0xfff) != (record->generation & 0xfff)) {
        return nullptr;
    }
    return record;
}

int clampInt(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

bool isPopup(DWORD style) {
    return (style & WS_POPUP) != 0;
}

// The driver's screen; 0 x 0 when there is no driver to ask.
void screenSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (const Driver* d = activeDriver()) {
        d->screenSize(width, height);
    }
}

// The maximum tracking size: the driver's where the whole window must fit
// its screen, else Windows' (the screen plus the frames).
void maxTrackSize(int* width, int* height) {
    const Driver* d = activeDriver();
    if (d && d->maxOuterSize) {
        d->maxOuterSize(width, height);
        return;
    }
    // Without the driver's own limit, a screen 1920 wide allows an outer width of 1924 + 2 *
    // kFrameSize.
    screenSize(width, height);
    *width += 4 + 2 * kFrameSize;
    *height += 4 + 2 * kFrameSize;
}

// Outer size clamped as Windows clamps windows with a sizing frame or a
// caption, and the client area inside it. Popup windows are not clamped.
void fitOuterSize(DWORD style, int* outerWidth, int* outerHeight, int* clientWidth,
                  int* clientHeight) {
    // A popup has no frame or caption here, so its outer and client sizes are the same, and only
    // negative sides are changed, to 0.
    if (isPopup(style)) {
        if (*outerWidth < 0)
            *outerWidth = 0;
        if (*outerHeight < 0)
            *outerHeight = 0;
        *clientWidth = *outerWidth;
        *clientHeight = *outerHeight;
        return;
    }
    // With no driver the screen counts as 0 x 0 and the maximum can fall below the minimum. The
    // maximum is then raised to the minimum, because clampInt needs an ordered range. A requested
    // width of 50 comes out as 112.
    int maxWidth = GetSystemMetrics(SM_CXMAXTRACK);
    int maxHeight = GetSystemMetrics(SM_CYMAXTRACK);
    int minWidth = GetSystemMetrics(SM_CXMINTRACK);
    int minHeight = GetSystemMetrics(SM_CYMINTRACK);
    *outerWidth = clampInt(*outerWidth, minWidth, maxWidth > minWidth ? maxWidth : minWidth);
    *outerHeight = clampInt(*outerHeight, minHeight, maxHeight > minHeight ? maxHeight : minHeight);
    *clientWidth = *outerWidth - 2 * kFrameSize;
    *clientHeight = *outerHeight - 2 * kFrameSize - kCaptionHeight;
    if (*clientWidth < 0)
        *clientWidth = 0;
    // The minimum outer height is just the frames and the caption, so a window at that height has
    // a client height of exactly 0.
    if (*clientHeight < 0)
        *clientHeight = 0;
}

// The client origin on the screen, as WM_MOVE reports it.
LPARAM clientOrigin(const WindowRecord* record) {
    if (isPopup(record->style))
        return MAKELPARAM(record->x, record->y);
    // The caption lies above the client area, so it shifts y only; the frame shifts both.
    return MAKELPARAM(record->x + kFrameSize, record->y + kFrameSize + kCaptionHeight);
}

// Win32 allows a client side of 0 but the driver is handed at least 1, so 0 becomes 1 and large
// sides are cut to kMaxNativeSize. The client fields keep the value from before this clamp.
int nativeSide(int clientSide) {
    return clampInt(clientSide, 1, kMaxNativeSize);
}

// Calls the procedure at once, past the queue. Before it returns, the procedure may destroy this
// window and even create another in the same slot, so a caller that goes on using the record must
// save the generation first and test it with stillAlive.
LRESULT sendToWindow(WindowRecord* record, UINT message, WPARAM wParam, LPARAM lParam) {
    return record->proc ? record->proc(handleOf(record), message, wParam, lParam) : 0;
}

// The used flag alone is not enough, since the slot may already belong to a newer window.
bool stillAlive(WindowRecord* record, unsigned generation) {
    return record->used && record->generation == generation;
}

// A minimized window is reported as 0 x 0, but its stored client size stays, and onRestored sends
// that size again.
void sendSize(WindowRecord* record, WPARAM kind) {
    LPARAM size =
        kind == SIZE_MINIMIZED ? 0 : MAKELPARAM(record->clientWidth, record->clientHeight);
    sendToWindow(record, WM_SIZE, kind, size);
}

void sendFirstSize(WindowRecord* record) {
    unsigned generation = record->generation;
    // Set before the sends, so that a ShowWindow call made by the procedure while it handles
    // WM_SIZE does not start the first pair again.
    record->sizeSent = true;
    sendSize(record, SIZE_RESTORED);
    if (stillAlive(record, generation))
        sendToWindow(record, WM_MOVE, 0, clientOrigin(record));
}

// A full ring is left as it was and the result is false. PostMessageA reports that to its caller;
// the input callbacks and TranslateMessage let the message drop.
bool push(MessageRing* ring, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
          char character, POINT point) {
    if (ring->count == kQueueSize) {
        return false;
    }
    QueuedMessage& entry = ring->entries[(ring->head + ring->count) % kQueueSize];
    entry.message.hwnd = window;
    entry.message.message = message;
    entry.message.wParam = wParam;
    entry.message.lParam = lParam;
    entry.message.time = GetTickCount();
    entry.message.pt = point;
    entry.character = character;
    ring->count++;
    return true;
}

// Two zeroes mean no range; otherwise both ends are included. A window filter also leaves out
// messages posted with a null window.
bool matchesFilter(const MSG& message, HWND window, UINT low, UINT high) {
    if (window && message.hwnd != window) {
        return false;
    }
    if (low == 0 && high == 0) {
        return true;
    }
    return message.message >= low && message.message <= high;
}

// Takes (or with remove unset, copies) the first message of the ring that
// passes the filter.
bool take(MessageRing* ring, MSG* out, char* character, HWND window, UINT low, UINT high,
          bool remove) {
    for (int i = 0; i < ring->count; i++) {
        int index = (ring->head + i) % kQueueSize;
        QueuedMessage& entry = ring->entries[index];
        if (!matchesFilter(entry.message, window, low, high)) {
            continue;
        }
        *out = entry.message;
        if (character)
            *character = entry.character;
        if (remove) {
            // The match may lie behind entries the filter skipped. These move one place toward the
            // tail to fill the gap, and head then steps over the freed first place, so their order
            // stays. Taking i = 2 copies entry 1 to 2 and entry 0 to 1.
            for (int j = i; j > 0; j--) {
                ring->entries[(ring->head + j) % kQueueSize] =
                    ring->entries[(ring->head + j - 1) % kQueueSize];
            }
            ring->head = (ring->head + 1) % kQueueSize;
            ring->count--;
        }
        return true;
    }
    return false;
}

// Compacts the ring in place and in order. kept cannot pass i, so each entry is read before its
// place is written over. Messages with a null window stay unless null is what was asked for.
void dropMessagesOf(MessageRing* ring, HWND window) {
    int kept = 0;
    for (int i = 0; i < ring->count; i++) {
        QueuedMessage entry = ring->entries[(ring->head + i) % kQueueSize];
        if (entry.message.hwnd != window) {
            ring->entries[(ring->head + kept) % kQueueSize] = entry;
            kept++;
        }
    }
    ring->count = kept;
}

// WM_PAINT is made from the invalid flag instead of being queued, so many invalidations give one
// message. Taking it does not clear the flag: it is offered again until BeginPaint or ValidateRect
// does so. Among several invalid windows the lowest slot goes first. Hidden and minimized windows
// keep their flag for later.
bool takePaint(MSG* out, HWND window, UINT low, UINT high) {
    if (!(low == 0 && high == 0) && !(WM_PAINT >= low && WM_PAINT <= high)) {
        return false;
    }
    for (WindowRecord& record : windows) {
        if (!record.used || !record.invalid || !(record.style & WS_VISIBLE) || record.minimized) {
            continue;
        }
        HWND handle = handleOf(&record);
        if (window && handle != window) {
            continue;
        }
        out->hwnd = handle;
        out->message = WM_PAINT;
        out->wParam = 0;
        out->lParam = 0;
        out->time = GetTickCount();
        out->pt = {0, 0};
        return true;
    }
    return false;
}

// A signal asked to end the run: every window gets WM_CLOSE, as from its
// close box.
void deliverCloseSignal() {
    // Taking the signal clears it, so one signal gives one round of WM_CLOSE, and the next signal
    // is caught again instead of ending the process.
    if (!takeCloseSignal()) {
        return;
    }
    // used is read afresh at each step, so a window destroyed by an earlier window's procedure is
    // passed over.
    for (WindowRecord& record : windows) {
        if (record.used) {
            sendToWindow(&record, WM_CLOSE, 0, 0);
        }
    }
}

bool anyWindowExists() {
    for (const WindowRecord& record : windows) {
        if (record.used)
            return true;
    }
    return false;
}

// Waits for something to happen: the driver's events, or a signal.
bool waitForEvents() {
    const Driver* driver = connectedDriver();
    // Without a connection or a window there are no driver events to wait for. False comes only
    // from a failed pump, which GetMessageA turns into -1.
    if (driver && anyWindowExists()) {
        return driver->pumpEvents(PumpMode::wait);
    }
    waitForSignal();
    return true;
}

// Fills message with the next one by GetMessageA's order: posted, quit,
// input, paint. False when nothing is pending.
bool nextMessage(MSG* message, HWND window, UINT low, UINT high, bool remove) {
    if (take(&postedMessages, message, nullptr, window, low, high, remove)) {
        return true;
    }
    // WM_QUIT ignores the filter, but waits until no posted message passes it. A peek without
    // removal leaves it pending.
    if (quitPending) {
        message->hwnd = nullptr;
        message->message = WM_QUIT;
        message->wParam = WPARAM(quitCode);
        message->lParam = 0;
        message->time = GetTickCount();
        message->pt = {0, 0};
        if (remove)
            quitPending = false;
        return true;
    }
    char character = 0;
    if (take(&inputMessages, message, &character, window, low, high, remove)) {
        // Remembered on a peek as well, so TranslateMessage also finds the typed character for a
        // message that was only copied.
        if (message->message == WM_KEYDOWN) {
            lastKeyMessage = *message;
            lastKeyCharacter = character;
        }
        return true;
    }
    // Paint comes last, so a window that is invalid all the time cannot hold back posted messages
    // or input.
    return takePaint(message, window, low, high);
}

// Without waiting, the driver reads its socket at most this often and
// otherwise takes only what its connection has queued, so a frame costs no
// system call while input, the close box and a lost connection still come
// within a few milliseconds.
constexpr int64_t kSocketReadInterval = 2000000;
int64_t lastSocketRead = 0;  // CLOCK_MONOTONIC, ns

// Delivers what the driver and the signal handler have for us: the sent
// messages reach window procedures during this call.
bool pumpPending() {
    deliverCloseSignal();
    const Driver* driver = connectedDriver();
    if (driver && !connectionLost()) {
        // With calls 0.5 ms apart, one call reads the socket, the next three take only what is
        // queued, and the one at 2 ms reads again.
        const int64_t now = monotonicNanoseconds();
        const bool read = now - lastSocketRead >= kSocketReadInterval;
        if (read)
            lastSocketRead = now;
        if (!driver->pumpEvents(read ? PumpMode::read : PumpMode::queued)) {
            return false;
        }
    }
    // Asked a second time because the pump may itself be what finds the connection lost.
    return !connectionLost();
}

// TranslateMessage falls back on this when the key press is not the one last fetched, for example
// one the program posted. It knows neither shift nor keyboard layout: 'A' gives 'a', and a key
// outside the list gives 0, which means no WM_CHAR.
char characterOfKey(UINT virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return char(virtualKey - 'A' + 'a');
    if (virtualKey >= '0' && virtualKey <= '9')
        return char(virtualKey);
    switch (virtualKey) {
        case VK_ESCAPE:
            return 0x1B;
        case VK_RETURN:
            return '\r';
        case VK_SPACE:
            return ' ';
        case VK_BACK:
            return 0x08;
        case VK_TAB:
            return '\t';
        default:
            return 0;
    }
}

}  // namespace

// Empties the tables without calling window procedures or the driver. Generations return to 0 as
// well, so handles from before must not be used afterwards: a new window in the same slot could
// match them.
void forgetWindows() {
    memset(classes, 0, sizeof classes);
    memset(windows, 0, sizeof windows);
    memset(&postedMessages, 0, sizeof postedMessages);
    memset(&inputMessages, 0, sizeof inputMessages);
    quitPending = false;
    quitCode = 0;
    memset(&lastKeyMessage, 0, sizeof lastKeyMessage);
    lastKeyCharacter = 0;
    lastSocketRead = 0;
}

WindowRecord* findWindow(HWND window) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(window), kWindowTag);
    if (!record)
        fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    return record;
}

WindowRecord* findWindowOfDc(HDC dc) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(dc), kDcTag);
    if (!record)
        fail(ERROR_INVALID_HANDLE, nullptr);
    return record;
}

// The slot is found by pointer arithmetic, so record must point into the windows table; a copy of
// a record would give a wrong handle.
HWND handleOf(const WindowRecord* record) {
    int slot = int(record - windows);
    return reinterpret_cast<HWND>(encode(kWindowTag, slot, record->generation));
}

DriverWindow* nativeOf(const WindowRecord* record) {
    return record->native;
}
int pixelFormatOf(const WindowRecord* record) {
    return record->pixelFormat;
}
void setPixelFormatOf(WindowRecord* record, int format) {
    record->pixelFormat = format;
}

// A device context is just the window's slot and generation under another tag. Nothing is
// allocated, repeated calls give the same value, and it stops decoding when the window is
// destroyed.
HDC dcOf(const WindowRecord* record) {
    int slot = int(record - windows);
    return reinterpret_cast<HDC>(encode(kDcTag, slot, record->generation));
}

// What drivers report.

void onResize(HWND window, int clientWidth, int clientHeight) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(window), kWindowTag);
    if (!record)
        return;
    // The driver reports the native size; one equal to what we asked for
    // is the client size we already hold (which may be 0).
    if (clientWidth == record->nativeWidth && clientHeight == record->nativeHeight) {
        return;
    }
    // This size was not asked for, so it becomes both the native and the client size, and the
    // outer size is worked back from it: a framed client area 800 wide gives 800 + 2 * kFrameSize.
    record->nativeWidth = clientWidth;
    record->nativeHeight = clientHeight;
    record->clientWidth = clientWidth;
    record->clientHeight = clientHeight;
    if (!isPopup(record->style)) {
        record->outerWidth = clientWidth + 2 * kFrameSize;
        record->outerHeight = clientHeight + 2 * kFrameSize + kCaptionHeight;
    } else {
        record->outerWidth = clientWidth;
        record->outerHeight = clientHeight;
    }
    // All fields are stored before the send, as the procedure may read them through GetClientRect
    // or destroy the window, and nothing touches the record afterwards.
    record->invalid = true;
    sendSize(record, SIZE_RESTORED);
}

void onMinimized(HWND window) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(window), kWindowTag);
    if (!record || record->minimized)
        return;
    // Changed before the send, so GetClientRect already gives an empty rectangle inside the
    // procedure; the test above keeps repeated reports from sending WM_SIZE again.
    record->minimized = true;
    sendSize(record, SIZE_MINIMIZED);
}

void onRestored(HWND window) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(window), kWindowTag);
    if (!record || !record->minimized)
        return;
    record->minimized = false;
    // takePaint passes over minimized windows, so the content is marked for drawing once the
    // window is back.
    record->invalid = true;
    sendSize(record, SIZE_RESTORED);
}

void onExpose(HWND window) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(window), kWindowTag);
    if (record)
        record->invalid = true;
}

void onCloseRequest(HWND window) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(window), kWindowTag);
    if (record)
        sendToWindow(record, WM_CLOSE, 0, 0);
}

void onKey(HWND window, UINT virtualKey, UINT scanCode, bool pressed, char character) {
    if (!decode(reinterpret_cast<uintptr_t>(window), kWindowTag))
        return;
    // Laid out as Win32 defines it: repeat count 1 in the low word, the scan code in bits 16 to
    // 23, and on release bits 30 and 31 for "was down" and "going up". Scan code 0x1E gives
    // 0x001E0001 when pressed and 0xC01E0001 when released.
    LPARAM flags = 1 | LPARAM((scanCode & 0xff) << 16);
    if (!pressed)
        flags |= LPARAM(0xC0000000u);
    push(&inputMessages, window, pressed ? WM_KEYDOWN : WM_KEYUP, virtualKey, flags,
         pressed ? character : 0, {0, 0});
}

void onMouseMove(HWND window, int x, int y, WPARAM keyState) {
    if (!decode(reinterpret_cast<uintptr_t>(window), kWindowTag))
        return;
    LPARAM position = MAKELPARAM(x, y);
    // Moves with the same buttons held coalesce, as Windows keeps only the
    // latest position.
    if (inputMessages.count > 0) {
        // Only the newest entry is compared, so a move never jumps over a click. Moves to 10,10
        // and 12,11 leave one entry at 12,11, but with a button press between them both stay.
        QueuedMessage& last =
            inputMessages.entries[(inputMessages.head + inputMessages.count - 1) % kQueueSize];
        if (last.message.message == WM_MOUSEMOVE && last.message.hwnd == window &&
            last.message.wParam == keyState) {
            last.message.lParam = position;
            last.message.pt = {x, y};
            return;
        }
    }
    push(&inputMessages, window, WM_MOUSEMOVE, keyState, position, 0, {x, y});
}

void onMouseButton(HWND window, UINT message, int x, int y, WPARAM keyState) {
    if (!decode(reinterpret_cast<uintptr_t>(window), kWindowTag))
        return;
    push(&inputMessages, window, message, keyState, MAKELPARAM(x, y), 0, {x, y});
}

}  // namespace layer

using namespace layer;

extern "C" {

int WINAPI GetSystemMetrics(int nIndex) {
    int screenWidth = 0, screenHeight = 0;
    // The driver is asked only for the metrics that depend on it; the others are constants and can
    // be had without one.
    if (nIndex == SM_CXSCREEN || nIndex == SM_CYSCREEN)
        screenSize(&screenWidth, &screenHeight);
    int maxWidth = 0, maxHeight = 0;
    if (nIndex == SM_CXMAXTRACK || nIndex == SM_CYMAXTRACK)
        maxTrackSize(&maxWidth, &maxHeight);
    switch (nIndex) {
        case SM_CXSCREEN:
            return screenWidth;
        case SM_CYSCREEN:
            return screenHeight;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return kFrameSize;
        case SM_CYCAPTION:
            return kCaptionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXMINTRACK:
            return 112;
        case SM_CYMINTRACK:
            return kCaptionHeight + 2 * kFrameSize;
        case SM_CXMAXTRACK:
            return maxWidth;
        case SM_CYMAXTRACK:
            return maxHeight;
        default:
            return 0;
    }
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR lpIconName) {
    // No icon is loaded. The handle is a tag with the low 16 bits of the name argument, so it is
    // never null: the stock id 32512 (0x7F00) gives 0x11007F00. LoadCursorA does the same under
    // its own tag.
    return reinterpret_cast<HICON>(uintptr_t(0x11000000) | (uintptr_t(lpIconName) & 0xffff));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR lpCursorName) {
    return reinterpret_cast<HCURSOR>(uintptr_t(0x12000000) | (uintptr_t(lpCursorName) & 0xffff));
}

static ClassRecord* findClass(LPCSTR name) {
    // In Win32 a value below 0x10000 is an atom and not a pointer, so it must not be read as a
    // string; here it finds no class. Names are compared without regard to case.
    if (!name || uintptr_t(name) < 0x10000)
        return nullptr;
    for (ClassRecord& record : classes) {
        if (record.used && strcasecmp(record.name, name) == 0)
            return &record;
    }
    return nullptr;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx) {
    // The name must be a real, non-empty string of at most 127 characters, so that it fits
    // record.name with its terminator and is stored uncut.
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXA) || !lpwcx->lpszClassName ||
        uintptr_t(lpwcx->lpszClassName) < 0x10000 || !lpwcx->lpszClassName[0] ||
        strlen(lpwcx->lpszClassName) >= sizeof classes[0].name) {
        fail(ERROR_INVALID_PARAMETER, nullptr);
        return 0;
    }
    if (findClass(lpwcx->lpszClassName)) {
        fail(ERROR_CLASS_ALREADY_EXISTS, nullptr);
        return 0;
    }
    for (int slot = 0; slot < kMaxClasses; slot++) {
        ClassRecord& record = classes[slot];
        if (record.used)
            continue;
        record.used = true;
        snprintf(record.name, sizeof record.name, "%s", lpwcx->lpszClassName);
        record.info = *lpwcx;
        // The caller's string may go away after the call, so info points at the record's own copy,
        // which stays put because the table does not move.
        record.info.lpszClassName = record.name;
        // Slot 3 gives 0xC003; the offset keeps the first slot from returning 0, which means
        // failure.
        return ATOM(0xC000 + slot);
    }
    fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return 0;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
    ClassRecord* record = findClass(lpClassName);
    if (!record) {
        fail(ERROR_CLASS_DOES_NOT_EXIST, nullptr);
        return FALSE;
    }
    // Windows of this class go on working, since CreateWindowExA copied the procedure into their
    // records.
    record->used = false;
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND, HMENU, HINSTANCE,
                            LPVOID lpParam) {
    ClassRecord* windowClass = findClass(lpClassName);
    if (!windowClass) {
        fail(ERROR_CLASS_DOES_NOT_EXIST, nullptr);
        return nullptr;
    }
    const Driver* d = activeDriver();
    if (!d)
        return nullptr;
    int slot = 0;
    while (slot < kMaxWindows && windows[slot].used) slot++;
    if (slot == kMaxWindows) {
        fail(ERROR_NOT_ENOUGH_MEMORY, "No more windows can be created.");
        return nullptr;
    }
    installSignalHandlers();

    WindowRecord& record = windows[slot];
    // Read before the record is cleared and put back one higher; otherwise the clearing would
    // reset it and old handles to this slot could match the new window.
    unsigned generation = record.generation + 1;
    record = WindowRecord();
    record.generation = generation;
    record.proc = windowClass->info.lpfnWndProc;
    record.style = dwStyle;
    record.x = X;
    record.y = Y;
    record.outerWidth = nWidth;
    record.outerHeight = nHeight;
    fitOuterSize(dwStyle, &record.outerWidth, &record.outerHeight, &record.clientWidth,
                 &record.clientHeight);
    record.nativeWidth = nativeSide(record.clientWidth);
    record.nativeHeight = nativeSide(record.clientHeight);
    HWND window = reinterpret_cast<HWND>(encode(kWindowTag, slot, generation));
    // The driver gets the handle while used is still false, so a report it makes for this window
    // during the call fails in decode and is dropped.
    record.native = d->createWindow(window, lpWindowName ? lpWindowName : "", X, Y,
                                    record.nativeWidth, record.nativeHeight, isPopup(dwStyle));
    if (!record.native) {
        record.used = false;
        return nullptr;
    }
    record.used = true;

    // The messages Windows sends during creation, in its order.
    if (!sendToWindow(&record, WM_NCCREATE, 0, LPARAM(lpParam)) ||
        !stillAlive(&record, generation)) {
        // A 0 from WM_NCCREATE refuses the window, as -1 from WM_CREATE does below. If the
        // procedure has already destroyed it, the handle is stale and there is nothing left to
        // destroy.
        if (stillAlive(&record, generation))
            DestroyWindow(window);
        return nullptr;
    }
    if (sendToWindow(&record, WM_CREATE, 0, LPARAM(lpParam)) == -1 ||
        !stillAlive(&record, generation)) {
        if (stillAlive(&record, generation))
            DestroyWindow(window);
        return nullptr;
    }
    // An overlapped window gets its first WM_SIZE and WM_MOVE when it is
    // first shown; a popup right after WM_CREATE.
    if (dwStyle & WS_VISIBLE)
        record.style &= ~DWORD(WS_VISIBLE);
    if (isPopup(dwStyle)) {
        sendFirstSize(&record);
        if (!stillAlive(&record, generation))
            return nullptr;
    }
    // WS_VISIBLE was taken out of the record's style so that ShowWindow sees a change from hidden
    // to shown. Left in, there would be no WM_SHOWWINDOW, no driver call and no first paint.
    // dwStyle still holds what the caller asked for.
    if (dwStyle & WS_VISIBLE) {
        ShowWindow(window, SW_SHOW);
        if (!stillAlive(&record, generation))
            return nullptr;
    }
    return window;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return FALSE;
    unsigned generation = record->generation;
    sendToWindow(record, WM_DESTROY, 0, 0);
    // If the procedure destroyed the window during the message, that inner call has already freed
    // the slot. Going on could tear down a newer window in it.
    if (!stillAlive(record, generation))
        return TRUE;
    sendToWindow(record, WM_NCDESTROY, 0, 0);
    if (!stillAlive(record, generation))
        return TRUE;
    const Driver* driver = connectedDriver();
    if (record->native && driver) {
        driver->destroyWindow(record->native);
    }
    record->native = nullptr;
    record->used = false;
    // Done last, so messages the procedure posted to this window during WM_DESTROY go too. A quit
    // asked for there survives, because it is a flag and not an entry.
    dropMessagesOf(&postedMessages, hWnd);
    dropMessagesOf(&inputMessages, hWnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    return decode(reinterpret_cast<uintptr_t>(hWnd), kWindowTag) != nullptr;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return FALSE;
    BOOL wasVisible = (record->style & WS_VISIBLE) != 0;
    unsigned generation = record->generation;
    bool show = nCmdShow != SW_HIDE;
    // Only a change of visibility sends messages and reaches the driver. WM_SHOWWINDOW goes out
    // before the style changes, so the procedure runs with the old state still in the record.
    if (show != bool(wasVisible)) {
        sendToWindow(record, WM_SHOWWINDOW, show, 0);
        if (!stillAlive(record, generation))
            return wasVisible;
        if (show) {
            record->style |= WS_VISIBLE;
        } else {
            record->style &= ~DWORD(WS_VISIBLE);
        }
        const Driver* driver = connectedDriver();
        if (driver && !connectionLost())
            driver->showWindow(record->native, show);
        if (show)
            record->invalid = true;
        if (show && !record->sizeSent)
            sendFirstSize(record);
    }
    if (!stillAlive(record, generation))
        return wasVisible;
    // Comes after the visibility change: SW_SHOWMINIMIZED on a hidden window first shows it, with
    // its first WM_SIZE if that is still due, and then sends SIZE_MINIMIZED.
    if (nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED) {
        onMinimized(hWnd);
    } else if (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL) {
        onRestored(hWnd);
    }
    return wasVisible;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return FALSE;
    const Driver* driver = activeDriver();
    if (!driver)
        return FALSE;
    record->x = X;
    record->y = Y;
    record->outerWidth = nWidth;
    record->outerHeight = nHeight;
    fitOuterSize(record->style, &record->outerWidth, &record->outerHeight, &record->clientWidth,
                 &record->clientHeight);
    // Stored before the driver is called, so that its report of this same size is recognised in
    // onResize and ignored. Otherwise a client side of 0 would turn into 1 and a second WM_SIZE
    // would follow.
    record->nativeWidth = nativeSide(record->clientWidth);
    record->nativeHeight = nativeSide(record->clientHeight);
    driver->resizeWindow(record->native, X, Y, record->nativeWidth, record->nativeHeight);
    if (bRepaint)
        record->invalid = true;
    unsigned generation = record->generation;
    sendSize(record, SIZE_RESTORED);
    if (stillAlive(record, generation))
        sendToWindow(record, WM_MOVE, 0, clientOrigin(record));
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, RECT* lpRect) {
    WindowRecord* record = findWindow(hWnd);
    if (!record || !lpRect)
        return FALSE;
    if (record->minimized) {
        *lpRect = {0, 0, 0, 0};
    } else {
        *lpRect = {0, 0, record->clientWidth, record->clientHeight};
    }
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, RECT* lpRect) {
    WindowRecord* record = findWindow(hWnd);
    if (!record || !lpRect)
        return FALSE;
    *lpRect = {record->x, record->y, record->x + record->outerWidth,
               record->y + record->outerHeight};
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return nullptr;
    return dcOf(record);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(hDC), kDcTag);
    // A null hWnd skips the owner check. There is nothing to free, so the result only says whether
    // the handle is valid.
    if (!record || (hWnd && handleOf(record) != hWnd))
        return 0;
    return 1;
}

HWND WINAPI WindowFromDC(HDC hDC) {
    WindowRecord* record = decode(reinterpret_cast<uintptr_t>(hDC), kDcTag);
    return record ? handleOf(record) : nullptr;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        fail(ERROR_INVALID_PARAMETER, nullptr);
        return -1;
    }
    if (hWnd && !findWindow(hWnd))
        return -1;
    for (;;) {
        // Each pass pumps before it looks, since pumping is what queues input and marks windows
        // invalid. Waiting hands back no message itself; the next pass collects what came in.
        // Errors return -1, which also counts as true, so a caller has to tell it from an ordinary
        // message.
        if (!pumpPending()) {
            failLost();
            return -1;
        }
        if (nextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (!waitForEvents() || connectionLost()) {
            failLost();
            return -1;
        }
    }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    if (!lpMsg)
        return FALSE;
    if (!pumpPending())
        return FALSE;
    return nextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg || lpMsg->message != WM_KEYDOWN) {
        // A key release is accepted but types nothing.
        return lpMsg && lpMsg->message == WM_KEYUP;
    }
    char character;
    // The driver's character belongs to one exact key press, so window, key, flags and time must
    // all agree before it is used.
    if (lpMsg->hwnd == lastKeyMessage.hwnd && lpMsg->wParam == lastKeyMessage.wParam &&
        lpMsg->lParam == lastKeyMessage.lParam && lpMsg->time == lastKeyMessage.time) {
        character = lastKeyCharacter;
    } else {
        character = characterOfKey(UINT(lpMsg->wParam));
    }
    if (character) {
        // Posted messages are taken before input, so WM_CHAR arrives ahead of the next queued key.
        // The cast stops sign extension where char is signed: 0xE9 stays 0xE9 in wParam.
        push(&postedMessages, lpMsg->hwnd, WM_CHAR, WPARAM((unsigned char)character), lpMsg->lParam,
             0, lpMsg->pt);
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    WindowRecord* record = findWindow(lpMsg->hwnd);
    if (!record)
        return 0;
    return sendToWindow(record, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed: GetMessageA returns such a message when it has no window filter,
    // and DispatchMessageA then does nothing with it.
    if (hWnd && !findWindow(hWnd))
        return FALSE;
    if (!push(&postedMessages, hWnd, Msg, wParam, lParam, 0, {0, 0})) {
        fail(ERROR_NOT_ENOUGH_QUOTA, nullptr);
        return FALSE;
    }
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return 0;
    return sendToWindow(record, Msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
    // A flag needs no room, so quitting works even when the posted ring is full. A second call
    // before WM_QUIT is taken replaces the exit code.
    quitPending = true;
    quitCode = nExitCode;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM) {
    switch (Msg) {
        // CreateWindowExA goes on only if this is nonzero; the default 0 would refuse every window
        // that passes the message here.
        case WM_NCCREATE:
            return TRUE;
        case WM_PAINT:
            // Without this the invalid flag would stay set and nextMessage would offer WM_PAINT
            // again and again.
            ValidateRect(hWnd, nullptr);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command, so 0xF061 still matches SC_CLOSE
            // (0xF060).
            if ((wParam & 0xfff0) == SC_CLOSE)
                SendMessageA(hWnd, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;
    }
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    WindowRecord* record = findWindow(hWnd);
    if (!record || !lpPaint)
        return nullptr;
    memset(lpPaint, 0, sizeof *lpPaint);
    lpPaint->hdc = dcOf(record);
    lpPaint->rcPaint = {0, 0, record->clientWidth, record->clientHeight};
    // Cleared here and not in EndPaint, so an InvalidateRect made while painting leads to another
    // WM_PAINT.
    record->invalid = false;
    return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT*) {
    return findWindow(hWnd) != nullptr;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT*) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return FALSE;
    record->invalid = false;
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) {
    WindowRecord* record = findWindow(hWnd);
    if (!record)
        return FALSE;
    // One flag stands for the whole client area, so the rectangle plays no part, and calls before
    // the next paint merge into one.
    record->invalid = true;
    return TRUE;
}

}  // extern "C"
