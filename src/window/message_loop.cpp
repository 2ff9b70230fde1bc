// The message loop, the only place frames are drawn, and the window
// procedure. The procedure never validates the paint region, so a paint
// message arrives whenever nothing else is queued and the loop draws
// continuously without any timer or sleep.
#include "window/message_loop.h"

#include "frame/frame_driver.h"
#include "state/program_state.h"
#include "window/window.h"

namespace {

constexpr int kStepGetMessage = 473;

constexpr WPARAM kCharEscape = 0x1B;
constexpr WPARAM kCharLowerQ = 0x71;
constexpr WPARAM kCharUpperQ = 0x51;

// The frame as the window has it now: its size may have changed with the
// message just dispatched.
int drawFrameNow(int advance) {
    const FrameTarget target = {WindowHandles.deviceContext, ClientSize.clientWidth,
                                ClientSize.clientHeight};
    return drawFrame(advance, target);
}

}  // namespace

int runMessageLoop() {
    MSG message;
    for (;;) {
        // Cleared before every wait, so only the events of the next message
        // can set them.
        EventFlags.advanceRequested = 0;
        EventFlags.redrawRequested = 0;
        BOOL received = GetMessageA(&message, nullptr, 0, 0);
        if (received == -1) {
            reportWin32Error(kStepGetMessage, "GetMessage() failed");
            return -1;
        }
        if (received == 0) {
            return static_cast<int>(message.wParam);
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);

        int frameResult = 0;
        if (!RunSettings.interactiveMode) {
            frameResult = drawFrameNow(1);
        } else if (EventFlags.redrawRequested) {
            frameResult = drawFrameNow(EventFlags.advanceRequested);
        } else {
            continue;
        }
        if (frameResult == -1) {
            return -1;
        }
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_SIZE: {
            // A minimised window reports 0; the size never drops below 1.
            int width = LOWORD(lParam);
            int height = HIWORD(lParam);
            ClientSize.clientWidth = width != 0 ? width : 1;
            ClientSize.clientHeight = height != 0 ? height : 1;
            return 0;
        }
        case WM_PAINT:
            // No painting and no validation: the next paint message comes as
            // soon as the queue is empty.
            if (RunSettings.interactiveMode) {
                EventFlags.redrawRequested = 1;
            }
            return 0;
        case WM_CHAR:
            if (wParam == kCharEscape || wParam == kCharLowerQ || wParam == kCharUpperQ) {
                PostQuitMessage(0);
                return 0;
            }
            break;
        case WM_CLOSE:
            // The window stays; tearDown destroys it after the loop.
            PostQuitMessage(0);
            return 0;
        case WM_MOUSEMOVE:
            if (wParam & MK_LBUTTON) {
                EventFlags.advanceRequested = 1;
                EventFlags.redrawRequested = 1;
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
