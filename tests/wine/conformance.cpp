// The Win32 behaviours the program relies on, as a log that must read the
// same on Windows (built with MinGW-w64, run under Wine) and on the Linux
// layer (both drivers).  Only what the program depends on is logged: the
// messages it handles, sizes, the order GetMessageA hands messages out,
// endless paint, error codes, pixel format choice, contexts and fonts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

namespace {

// Decides which messages appear in the log. A null result makes windowProc stay silent and pump
// print "other", so a message that only one system sends does not show among the "sent" lines.
const char* messageName(UINT message) {
    switch (message) {
        case WM_NCCREATE:
            return "WM_NCCREATE";
        case WM_CREATE:
            return "WM_CREATE";
        case WM_SHOWWINDOW:
            return "WM_SHOWWINDOW";
        case WM_SIZE:
            return "WM_SIZE";
        case WM_PAINT:
            return "WM_PAINT";
        case WM_CLOSE:
            return "WM_CLOSE";
        case WM_QUIT:
            return "WM_QUIT";
        case WM_SYSCOMMAND:
            return "WM_SYSCOMMAND";
        case WM_USER:
            return "WM_USER";
        default:
            return nullptr;
    }
}

// Silences the "sent" lines of windowProc only; create and pump print regardless.
bool logging = true;

// Windows derives the minimum tracking width from the caption font, so
// Wine's figure depends on the fonts a machine has. The log gives a client
// of that width (what a window clamped to the minimum keeps) by name.
int minimumClientWidth = -1;

// Only the width is replaced by the phrase; the height is printed as a number in either case.
void printSize(long width, long height) {
    if (width == minimumClientWidth) {
        std::printf("(min track - frames) x %ld", height);
    } else {
        std::printf("%ld x %ld", width, height);
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const char* name = messageName(message);
    if (logging && name) {
        std::printf("  sent %s wParam=%llx", name, static_cast<unsigned long long>(wParam));
        if (message == WM_SIZE) {
            std::printf(" size=");
            // WM_SIZE packs the client width in the low 16 bits of lParam and the height in the
            // next 16: 0x038404d8 is 1240 x 900. A side above 65535 loses its upper bits here, so
            // 100000 would print as 34464.
            printSize(long(lParam & 0xffff), long((lParam >> 16) & 0xffff));
        }
        std::printf("\n");
    }
    if (message == WM_PAINT)
        return 0;  // never validated, as the program does
    // Keeps DefWindowProcA from destroying the window, so the close section can go on pumping
    // messages for it afterwards.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window procedure runs inside CreateWindowExA, so its "sent" lines land between the heading
// and the client size. The heading must therefore be printed first.
HWND create(DWORD style, int width, int height) {
    std::printf("CreateWindowExA %s %d x %d\n", (style & WS_POPUP) ? "popup" : "overlapped", width,
                height);
    HWND window = CreateWindowExA(0, "Conformance", "Conformance", style, 0, 0, width, height,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Zeroed so that a failed GetClientRect prints 0 x 0 instead of whatever was in memory.
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    std::printf(" client ");
    printSize(long(client.right - client.left), long(client.bottom - client.top));
    std::printf("\n");
    return window;
}

// Up to count messages through GetMessageA, stopping when nothing is pending.
void pump(int count) {
    MSG message;
    for (int i = 0; i < count; i++) {
        // GetMessageA would block on an empty queue, so this looks first and leaves the message in
        // place for it. The count is needed as well: a visible window that never validates its
        // paint has a WM_PAINT waiting every time.
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            std::printf(" nothing pending\n");
            return;
        }
        BOOL result = GetMessageA(&message, nullptr, 0, 0);
        const char* name = messageName(message.message);
        std::printf(" GetMessageA %d %s wParam=%llx\n", int(result), name ? name : "other",
                    static_cast<unsigned long long>(message.wParam));
        // GetMessageA returns 0 for WM_QUIT and -1 on failure; neither leaves a message to
        // dispatch.
        if (result <= 0)
            return;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void destroyQuietly(HWND window) {
    logging = false;
    // The window has to go before the queue is drained. PeekMessageA does not remove a WM_PAINT
    // whose area is still invalid, so with the window alive the loop below would never end.
    // Draining keeps leftovers out of the next section's log.
    DestroyWindow(window);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    logging = true;
}

// Expects main to have registered this class already, as the first check depends on the second
// registration failing. The last error is set to 0 before each call and read before printing, so a
// code left by an earlier call or changed by printf cannot be mistaken for the result.
void errors(WNDCLASSEXA* windowClass) {
    std::printf("== errors\n");
    SetLastError(0);
    ATOM atom = RegisterClassExA(windowClass);
    DWORD code = GetLastError();
    std::printf("RegisterClassExA again: %u, error %lu\n", unsigned(atom), (unsigned long)code);
    SetLastError(0);
    HWND window = CreateWindowExA(0, "NoSuchClass", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    code = GetLastError();
    std::printf("CreateWindowExA of an unknown class: %s, error %lu\n", window ? "window" : "null",
                (unsigned long)code);
    SetLastError(0);
    // An arbitrary number that is meant not to be a window; it passes through uintptr_t to reach
    // pointer width.
    HDC dc = GetDC(reinterpret_cast<HWND>(std::uintptr_t(0x12345678)));
    code = GetLastError();
    std::printf("GetDC of a bad window: %s, error %lu\n", dc ? "dc" : "null", (unsigned long)code);
    for (DWORD asked :
         {DWORD(ERROR_INVALID_WINDOW_HANDLE), DWORD(ERROR_CLASS_ALREADY_EXISTS), DWORD(2004)}) {
        char text[1024];
        // Zeroed so that strlen finds an end even when FormatMessageA writes nothing.
        std::memset(text, 0, sizeof text);
        SetLastError(0);
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, asked, 0x0400, text,
                                      sizeof text, nullptr);
        code = GetLastError();
        std::size_t end = std::strlen(text);
        // Testing length first keeps text[end - 1] from indexing before the buffer when the text
        // is empty. end == length also checks that the returned count leaves out the terminating
        // null. The wording itself is not logged, only its form.
        bool lineBreak = length > 0 && end == length && text[end - 1] == '\n';
        std::printf("FormatMessageA %lu: %s, error %lu\n", (unsigned long)asked,
                    length == 0 ? "0" : (lineBreak ? "text ending in a line break" : "bad text"),
                    (unsigned long)code);
    }
}

void rendering() {
    std::printf("== pixel format, context, font\n");
    logging = false;
    // With logging off the messages are hidden, but create still prints its heading and client
    // size.
    HWND window = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300);
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR asked;
    std::memset(&asked, 0, sizeof asked);
    asked.nSize = sizeof asked;
    asked.nVersion = 1;
    asked.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_STEREO;
    asked.iPixelType = PFD_TYPE_RGBA;
    asked.cColorBits = 24;
    asked.cDepthBits = 24;
    // Asks with stereo first, then clears that one flag and asks again. Equal answers mean the
    // stereo request fell back to the ordinary format; the mono format is the one used from here
    // on.
    int stereo = ChoosePixelFormat(dc, &asked);
    asked.dwFlags &= ~DWORD(PFD_STEREO);
    int mono = ChoosePixelFormat(dc, &asked);
    std::printf("ChoosePixelFormat: mono %s, stereo %s\n", mono > 0 ? "above 0" : "0",
                stereo == mono ? "the same (no stereo formats)" : "different");
    PIXELFORMATDESCRIPTOR chosen;
    std::memset(&chosen, 0, sizeof chosen);
    DescribePixelFormat(dc, mono, sizeof chosen, &chosen);
    // 0x27 keeps the four flags requested above and hides others a driver may add. Depths are
    // reported as "at least 24" because a driver may offer more than was asked for.
    std::printf("chosen: flags 0x%lx, type %d, colour bits %s, depth bits %s\n",
                (unsigned long)(chosen.dwFlags & 0x27), int(chosen.iPixelType),
                chosen.cColorBits >= 24 ? ">= 24" : "< 24",
                chosen.cDepthBits >= 24 ? ">= 24" : "< 24");
    // The pixel format has to be set before wglCreateContext, which needs a device context that
    // already has one.
    BOOL set = SetPixelFormat(dc, mono, &asked);
    HGLRC context = wglCreateContext(dc);
    // Has to stay between creating the context and making it current, since the check is about
    // having no current context; the same lookup is repeated once there is one.
    std::printf("wglGetProcAddress without a current context: %s\n",
                wglGetProcAddress("glGenQueries") ? "an address" : "null");
    BOOL current = wglMakeCurrent(dc, context);
    std::printf("SetPixelFormat %d, wglCreateContext %s, wglMakeCurrent %d\n", int(set),
                context ? "context" : "null", int(current));
    std::printf("GL_RENDERER %s\n", glGetString(GL_RENDERER) ? "named" : "null");
    std::printf("wglGetProcAddress of an extension's entry point: %s\n",
                wglGetProcAddress("glGenQueries") ? "an address" : "null");
    // Reserves one display list for each of the 256 character codes, so base + character is that
    // character's glyph: 'A' is base + 65.
    GLuint base = glGenLists(256);
    BOOL fonts = wglUseFontBitmapsA(dc, 0, 256, base);
    std::printf("wglUseFontBitmapsA %d\n", int(fonts));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts the point (10, 10) inside the view. A raster position that is clipped becomes invalid,
    // and a glyph drawn from it would not move it.
    glOrtho(0, 400, 0, 300, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    for (int character : {'A', 'M', 'i', '.'}) {
        GLfloat before[4], after[4];
        // Set again for each glyph so that all start at the same place. Only the direction of the
        // move is logged, as its length depends on the font.
        glRasterPos2f(10, 10);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
        glCallList(base + character);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        std::printf(" glyph '%c' moves the raster position %s\n", character,
                    after[0] > before[0] ? "right" : "not right");
    }
    // Deleted while still current on purpose: the log records that this succeeds and leaves no
    // current context behind.
    BOOL deleted = wglDeleteContext(context);
    std::printf("wglDeleteContext of the current context %d, current afterwards %s\n", int(deleted),
                wglGetCurrentContext() ? "still set" : "none");
    ReleaseDC(window, dc);
    destroyQuietly(window);
}

}  // namespace

int main() {
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    // The fields not set here stay zero from the memset, so the class has no icon, cursor, brush
    // or menu.
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Conformance";
    RegisterClassExA(&windowClass);

    std::printf("metrics: frame %d x %d, caption %d\n", GetSystemMetrics(SM_CXFRAME),
                GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYCAPTION));
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN),
              screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int frameWidth = GetSystemMetrics(SM_CXFRAME);
    const int minimumWidth = GetSystemMetrics(SM_CXMINTRACK);
    // Takes off the left and right frames. It has to be set before the first create, or clamped
    // widths would print as numbers that vary with the fonts.
    minimumClientWidth = minimumWidth - 2 * frameWidth;
    // The maximum is given relative to the screen, and the minimum width only as a comparison, so
    // the log does not depend on the resolution or the caption font.
    std::printf("max track = screen + %d x %d, min track %s x %d\n",
                GetSystemMetrics(SM_CXMAXTRACK) - screenWidth,
                GetSystemMetrics(SM_CYMAXTRACK) - screenHeight,
                minimumClientWidth > 0 ? "wider than the frames" : "no wider than the frames",
                GetSystemMetrics(SM_CYMINTRACK));

    // Sizes inside, beyond and below what an overlapped window may take;
    // popups keep the size asked for.  100000 stands for "beyond the screen".
    // (The smallest window, with no client height, is only created: whether
    // it is painted is not compared here.)
    const int overlapped[][3] = {{1248, 927, 3}, {200, 150, 3}, {100000, 100000, 3}, {10, 10, 0}};
    for (const auto& size : overlapped) {
        HWND window = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, size[0], size[1]);
        pump(size[2]);
        destroyQuietly(window);
    }
    const int popups[][2] = {{640, 480}, {100000, 100000}};
    for (const auto& size : popups) {
        HWND window = create(WS_POPUP | WS_VISIBLE, size[0], size[1]);
        pump(2);
        destroyQuietly(window);
    }

    std::printf("== posted, quit and paint\n");
    HWND window = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300);
    // The log shows the order of hand-out: the posted WM_USER with wParam 1, then WM_QUIT with
    // wParam 7. pump stops there, before its third message, although the new window still has a
    // paint waiting.
    PostMessageA(window, WM_USER, 1, 2);
    PostQuitMessage(7);
    pump(3);
    std::printf("== minimise and restore\n");
    // The WM_SIZE lines sent from inside ShowWindow tell the states apart by wParam: 1 for
    // minimised, 0 for restored.
    ShowWindow(window, SW_MINIMIZE);
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    std::printf(" client %ld x %ld\n", long(client.right), long(client.bottom));
    pump(2);
    ShowWindow(window, SW_RESTORE);
    pump(2);
    std::printf("== close command\n");
    // Dispatching this command takes it through windowProc to DefWindowProcA, which answers
    // SC_CLOSE by sending WM_CLOSE, so one pumped message gives two "sent" lines.
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    pump(2);
    destroyQuietly(window);

    errors(&windowClass);
    rendering();
    return 0;
}
