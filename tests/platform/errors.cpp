// Errors on both drivers: every failing call sets a last-error code whose
// FormatMessageA text ends in a line break; codes without a text give 0.
#include <string.h>

#include <functional>
#include <string>

#include "layer_fixture.h"

namespace platform_test {
namespace {

using Errors = LayerTest;

// One made-up number is cast to each handle type. The cases count on the layer having handed out
// no handle with this value.
HWND const kBadWindow = reinterpret_cast<HWND>(uintptr_t(0x12345678));
HDC const kBadDc = reinterpret_cast<HDC>(uintptr_t(0x12345678));
HGLRC const kBadContext = reinterpret_cast<HGLRC>(uintptr_t(0x12345678));
// The value is a marker inside the table, so no row can demand 0xffffffff as a real code.
constexpr DWORD kAnyCode = 0xffffffff;  // Windows sets no particular code here

// One row of the table. The test runs fails with a window and device context shared by all rows,
// then compares the last error with code. A false result ends the whole test, so the rows after it
// do not run.
struct ErrorCase {
    const char* name;
    DWORD code;  // kAnyCode: any code, as long as it has a text
    // Makes the call; true when it reported failure by its result.
    std::function<bool(HWND window, HDC dc)> fails;
};

// Rows that destroy a window or give it a pixel format make their own here, because the shared
// window must stay alive and without a format for the other rows.
HWND freshWindow() {
    return createLoggingWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 160, 120);
}

// Gives a format index counted from 1, or 0 on failure. Rows use it to make a first SetPixelFormat
// succeed before they provoke the error they are about.
int chooseFormat(HDC dc) {
    PIXELFORMATDESCRIPTOR descriptor =
        programDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
    return ChoosePixelFormat(dc, &descriptor);
}

// The rows run in order on one window and device context. No row may set a pixel format on the
// shared dc or leave a context current: the rows named "before SetPixelFormat" and "without a
// current context" would then no longer fail.
const ErrorCase kErrorCases[] = {
    {"GetDC of a bad window", ERROR_INVALID_WINDOW_HANDLE,
     [](HWND, HDC) { return GetDC(kBadWindow) == nullptr; }},
    {"GetClientRect of a bad window", ERROR_INVALID_WINDOW_HANDLE,
     [](HWND, HDC) {
         RECT rect;
         return !GetClientRect(kBadWindow, &rect);
     }},
    {"ShowWindow of a bad window", ERROR_INVALID_WINDOW_HANDLE,
     [](HWND, HDC) { return !ShowWindow(kBadWindow, SW_SHOW); }},
    {"PostMessageA to a bad window", ERROR_INVALID_WINDOW_HANDLE,
     [](HWND, HDC) { return !PostMessageA(kBadWindow, WM_USER, 0, 0); }},
    {"DestroyWindow of a destroyed window", ERROR_INVALID_WINDOW_HANDLE,
     [](HWND, HDC) {
         HWND gone = freshWindow();
         DestroyWindow(gone);
         // IsWindow confirms that the first destruction took effect, so the second one meets a
         // handle that was valid once.
         return !IsWindow(gone) && !DestroyWindow(gone);
     }},
    {"MoveWindow of a destroyed window's handle", ERROR_INVALID_WINDOW_HANDLE,
     [](HWND, HDC) {
         HWND gone = freshWindow();
         DestroyWindow(gone);
         freshWindow();  // may reuse the slot; the old handle stays invalid
         return !MoveWindow(gone, 0, 0, 100, 100, TRUE);
     }},
    {"ChoosePixelFormat of a bad device context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) {
         PIXELFORMATDESCRIPTOR descriptor = programDescriptor(PFD_SUPPORT_OPENGL);
         return ChoosePixelFormat(kBadDc, &descriptor) == 0;
     }},
    {"SetPixelFormat of a bad device context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) { return !SetPixelFormat(kBadDc, 1, nullptr); }},
    {"SwapBuffers of a bad device context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) { return !SwapBuffers(kBadDc); }},
    {"wglCreateContext of a bad device context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) { return wglCreateContext(kBadDc) == nullptr; }},
    {"CreateWindowExA of an unknown class", ERROR_CLASS_DOES_NOT_EXIST,
     [](HWND, HDC) {
         return CreateWindowExA(0, "NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr) == nullptr;
     }},
    {"RegisterClassExA of a registered name", ERROR_CLASS_ALREADY_EXISTS,
     [](HWND, HDC) {
         // The name is already taken because creating the test's first window registered the
         // logging class.
         WNDCLASSEXA again = {};
         again.cbSize = sizeof again;
         again.lpfnWndProc = loggingWindowProc;
         again.lpszClassName = kLoggingClass;
         return RegisterClassExA(&again) == 0;
     }},
    {"UnregisterClassA of an unknown class", ERROR_CLASS_DOES_NOT_EXIST,
     [](HWND, HDC) { return !UnregisterClassA("NoSuchClass", nullptr); }},
    {"ChoosePixelFormat of colour-index", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC dc) {
         PIXELFORMATDESCRIPTOR descriptor = programDescriptor(PFD_SUPPORT_OPENGL);
         descriptor.iPixelType = PFD_TYPE_COLORINDEX;
         return ChoosePixelFormat(dc, &descriptor) == 0;
     }},
    {"SetPixelFormat of index 0", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC dc) { return !SetPixelFormat(dc, 0, nullptr); }},
    {"SetPixelFormat beyond the formats", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC dc) {
         // With a null descriptor DescribePixelFormat only returns the number of formats, so
         // adding 1 gives the first index past the end: 9 when there are 8.
         return !SetPixelFormat(dc, DescribePixelFormat(dc, 1, 0, nullptr) + 1, nullptr);
     }},
    {"SetPixelFormat of a second format", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC) {
         HDC dc = GetDC(freshWindow());
         int format = chooseFormat(dc);
         // A failed preparation returns false, which the test reports as a call that did not fail,
         // instead of passing on an error from the wrong step.
         if (!SetPixelFormat(dc, format, nullptr))
             return false;
         // The index differs from the one just set: a chosen 1 gives 2, a chosen 3 gives 1.
         return !SetPixelFormat(dc, format == 1 ? 2 : 1, nullptr);
     }},
    {"DescribePixelFormat beyond the formats", kAnyCode,
     [](HWND, HDC dc) {
         PIXELFORMATDESCRIPTOR descriptor;
         return DescribePixelFormat(dc, 100000, sizeof descriptor, &descriptor) == 0;
     }},
    {"wglCreateContext before SetPixelFormat", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC dc) { return wglCreateContext(dc) == nullptr; }},
    {"SwapBuffers before SetPixelFormat", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC dc) { return !SwapBuffers(dc); }},
    {"wglMakeCurrent of a bad context", ERROR_INVALID_HANDLE,
     [](HWND, HDC dc) { return !wglMakeCurrent(dc, kBadContext); }},
    {"wglDeleteContext of a bad context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) { return !wglDeleteContext(kBadContext); }},
    {"wglMakeCurrent on a window of another format", ERROR_INVALID_PIXEL_FORMAT,
     [](HWND, HDC) {
         // The context is made for the first window's format and then offered to a window holding
         // a different one, so both windows need a successful SetPixelFormat first.
         HDC first = GetDC(freshWindow());
         HDC second = GetDC(freshWindow());
         int format = chooseFormat(first);
         if (!SetPixelFormat(first, format, nullptr))
             return false;
         if (!SetPixelFormat(second, format == 1 ? 2 : 1, nullptr))
             return false;
         HGLRC context = wglCreateContext(first);
         return context && !wglMakeCurrent(second, context);
     }},
    // Handles the layer made once and no longer holds: the drivers see
    // only what the Win32 calls have checked.
    {"wglMakeCurrent of a deleted context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) {
         HDC dc = GetDC(freshWindow());
         if (!SetPixelFormat(dc, chooseFormat(dc), nullptr))
             return false;
         HGLRC context = wglCreateContext(dc);
         // The chain stops at the first step that fails, so the row passes only when creation and
         // deletion worked and the later use was refused.
         return context && wglDeleteContext(context) && !wglMakeCurrent(dc, context);
     }},
    {"SwapBuffers of a destroyed window's device context", ERROR_INVALID_HANDLE,
     [](HWND, HDC) {
         HWND gone = freshWindow();
         // The device context has to be fetched and given a format while the window lives;
         // otherwise SwapBuffers could fail for another reason than the destroyed window.
         HDC dc = GetDC(gone);
         if (!SetPixelFormat(dc, chooseFormat(dc), nullptr))
             return false;
         DestroyWindow(gone);
         return !SwapBuffers(dc);
     }},
    {"wglUseFontBitmapsA without a current context", kAnyCode,
     [](HWND, HDC dc) { return !wglUseFontBitmapsA(dc, 0, 256, 1000); }},
};

// The text FormatMessageA gives for a code: its length as returned, and
// the text itself.
std::string systemText(DWORD code, DWORD* returned) {
    char text[1024];
    // The fill leaves no stray zero behind the text, so a terminator the call did not write cannot
    // go unnoticed when the caller compares length with text.size().
    memset(text, 'x', sizeof text);
    *returned = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, LANG_USER_DEFAULT, text, sizeof text, nullptr);
    // On a return of 0 the buffer may hold nothing but the fill, without a terminator, so it is
    // not read.
    return *returned ? std::string(text) : std::string();
}

TEST_P(Errors, EveryFailureSetsACodeWithAText) {
    HWND window = freshWindow();
    ASSERT_NE(window, nullptr) << lastErrorText();
    HDC dc = GetDC(window);
    for (const ErrorCase& error : kErrorCases) {
        SCOPED_TRACE(error.name);
        // Clearing the code first keeps one left by the previous row from passing as this row's.
        SetLastError(ERROR_SUCCESS);
        ASSERT_TRUE(error.fails(window, dc)) << "the call did not fail";
        // Read before anything else calls into the layer, since a later call could replace the
        // code.
        DWORD code = GetLastError();
        if (error.code == kAnyCode) {
            EXPECT_NE(code, (DWORD)ERROR_SUCCESS);
        } else {
            EXPECT_EQ(code, error.code);
        }
        DWORD length = 0;
        std::string text = systemText(code, &length);
        // A text of length 1 could be a bare line break, so at least 2 is required. Stopping here
        // also keeps back() and text[0] away from an empty string.
        ASSERT_GT(length, 1u) << "no text for code " << code;
        EXPECT_EQ(length, text.size());
        EXPECT_EQ(text.back(), '\n') << text;
        EXPECT_NE(text[0], '\n');
        // A successful FormatMessageA has to leave the code as it was, or a caller could not
        // report it twice.
        EXPECT_EQ(GetLastError(), code) << "FormatMessageA changed the last error";
    }
}

// A failure's own detail is the text of its code until another failure.
TEST_P(Errors, FailureDetailIsTheTextOfItsCode) {
    HDC dc = GetDC(freshWindow());
    int format = chooseFormat(dc);
    ASSERT_TRUE(SetPixelFormat(dc, format, nullptr));
    // The format is already set, so asking for a different one is the failure expected to carry a
    // detail.
    ASSERT_FALSE(SetPixelFormat(dc, format == 1 ? 2 : 1, nullptr));
    DWORD length = 0;
    std::string detail = systemText(GetLastError(), &length);
    ASSERT_GT(length, 0u);

    // The next failure is expected to give the same code. Comparing the two texts therefore shows
    // whether the earlier detail was dropped or still sticks to the code.
    SetLastError(ERROR_SUCCESS);
    ASSERT_FALSE(SetPixelFormat(dc, 0, nullptr));  // same code, no detail of its own
    std::string generic = systemText(GetLastError(), &length);
    ASSERT_GT(length, 0u);
    EXPECT_NE(detail, generic) << "the second-format failure says nothing of its own";
    EXPECT_EQ(generic.back(), '\n');
}

TEST_P(Errors, FormatMessageOfACodeWithoutTextReturnsZero) {
    for (DWORD code : {DWORD(0x1234567), DWORD(99999), DWORD(0x2000ffff)}) {
        SCOPED_TRACE(code);
        // Starting at 1 makes sure that a 0 comes from FormatMessageA and not from the initial
        // value.
        DWORD length = 1;
        systemText(code, &length);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_MR_MID_NOT_FOUND);
    }
}

TEST_P(Errors, FormatMessageIntoTooSmallABufferReturnsZero) {
    // Four bytes cannot hold the message and its terminator. The call is expected to fail
    // outright, not to return a shortened text.
    char text[4] = "abc";
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       ERROR_INVALID_WINDOW_HANDLE, LANG_USER_DEFAULT, text, sizeof text, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

INSTANTIATE_LAYER_TEST(Errors);

}  // namespace
}  // namespace platform_test
