// The Wayland driver's events as the window procedure sees them, each case
// under a headless compositor of its own: a tiling compositor's size, keys
// typed through a virtual keyboard (wtype), a drag through a virtual
// pointer, the compositor's close, a compositor that goes away; and under
// Weston, libdecor's client-side frame.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "layer_fixture.h"

namespace platform_test {
namespace {

class WaylandEvents : public WaylandLayerTest {};
class WestonWindows : public WestonLayerTest {};

constexpr DWORD kOverlapped = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

// A Wayland window is mapped once it shows a buffer: open one and show a frame.
bool openShownWindow(GLWindow* gl, int width, int height) {
    if (!openGLWindow(gl, kOverlapped, width, height))
        return false;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!SwapBuffers(gl->dc)) {
        ADD_FAILURE() << "SwapBuffers: " << lastErrorText();
        return false;
    }
    return true;
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

bool swaymsg(const std::string& command) {
    return system(("swaymsg '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

struct Rect {
    int x = -1, y = -1, width = 0, height = 0;
};

// Where sway shows the client area of this program's window, in layout
// coordinates; width 0 when it has none.
Rect contentRect() {
    std::string text = output(
        "swaymsg -t get_tree | python3 -c '"
        "import json, sys\n"
        "def walk(node):\n"
        "    if node.get(\"app_id\") == \"orbitarium\":\n"
        "        r, w = node[\"rect\"], node[\"window_rect\"]\n"
        "        print(r[\"x\"] + w[\"x\"], r[\"y\"] + w[\"y\"], w[\"width\"], w[\"height\"])\n"
        "    for child in node.get(\"nodes\", []) + node.get(\"floating_nodes\", []):\n"
        "        walk(child)\n"
        "walk(json.load(sys.stdin))'");
    Rect rect;
    sscanf(text.c_str(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height);
    return rect;
}

std::string describe(const std::vector<LoggedMessage>& messages) {
    std::string text;
    for (const LoggedMessage& entry : messages) {
        char line[96];
        snprintf(line, sizeof line, "\n    %s wParam=0x%lx lParam=0x%lx",
                 messageName(entry.message).c_str(), (unsigned long)entry.wParam,
                 (unsigned long)entry.lParam);
        text += line;
    }
    return text;
}

struct Expected {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

void expectQueued(const std::vector<LoggedMessage>& got, const std::vector<Expected>& expected,
                  const char* context) {
    ASSERT_EQ(got.size(), expected.size()) << context << ", got:" << describe(got);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].message, expected[i].message) << context << " #" << i << describe(got);
        EXPECT_EQ(got[i].wParam, expected[i].wParam) << context << " #" << i << describe(got);
        EXPECT_EQ(got[i].lParam, expected[i].lParam) << context << " #" << i << describe(got);
        EXPECT_FALSE(got[i].sent) << context << " #" << i << ": input comes through the queue";
    }
}

// A tiling compositor gives the window the size of its tile: WM_SIZE is
// sent with it (inside GetMessageA's pumping, after creation reported the
// requested size), and the drawable follows.
TEST_F(WaylandEvents, TiledSizeArrivesAsWmSizeAndTheDrawableFollows) {
    GLWindow gl;
    clearMessageLog();
    ASSERT_TRUE(openShownWindow(&gl, 300, 250));
    std::vector<LoggedMessage> atCreation = loggedOf({WM_SIZE});
    ASSERT_EQ(atCreation.size(), 1u);
    EXPECT_EQ(atCreation[0].lParam, MAKELPARAM(292, 223)) << "the requested client size first";

    clearMessageLog();
    ASSERT_TRUE(pumpUntil([] { return logged(WM_SIZE); }, 3000)) << "no tiled size came";
    Rect tile = contentRect();
    ASSERT_GT(tile.width, 292) << "sway shows no tile for the window";
    std::vector<LoggedMessage> sizes = loggedOf({WM_SIZE});
    ASSERT_EQ(sizes.size(), 1u) << describe(sizes);
    EXPECT_TRUE(sizes[0].sent) << "WM_SIZE is sent, not queued";
    EXPECT_EQ(sizes[0].lParam, MAKELPARAM(tile.width, tile.height));
    RECT client;
    ASSERT_TRUE(GetClientRect(gl.window, &client));
    EXPECT_EQ(client.right, tile.width);
    EXPECT_EQ(client.bottom, tile.height);

    unsigned char corner[4] = {};
    glViewport(0, 0, tile.width, tile.height);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glReadPixels(tile.width - 1, tile.height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(corner[1], 255) << "the far corner of the tile is not drawable";
    EXPECT_TRUE(SwapBuffers(gl.dc)) << lastErrorText();
    closeGLWindow(&gl);
}

// Keys typed through a virtual keyboard: the virtual key from the key's
// symbol (q and Q both 'Q'), the character it types, Esc as VK_ESCAPE.
TEST_F(WaylandEvents, KeysArriveWithTheirVirtualKeysAndCharacters) {
    GLWindow gl;
    ASSERT_TRUE(openShownWindow(&gl, 200, 150));
    pumpFor(200);  // the tile's size
    clearMessageLog();
    ASSERT_EQ(system("wtype -s 200 qQ -k Escape >/dev/null 2>&1 &"), 0);
    ASSERT_TRUE(pumpUntil([] { return loggedOf({WM_KEYUP}).size() >= 3; }, 5000))
        << "the keys typed through the compositor never came:"
        << describe(loggedOf({WM_KEYDOWN, WM_KEYUP, WM_CHAR}));
    std::vector<LoggedMessage> got = loggedOf({WM_KEYDOWN, WM_CHAR});
    expectQueued(got,
                 {{WM_KEYDOWN, 'Q', got.size() > 0 ? got[0].lParam : 0},
                  {WM_CHAR, 'q', got.size() > 1 ? got[1].lParam : 0},
                  {WM_KEYDOWN, 'Q', got.size() > 2 ? got[2].lParam : 0},
                  {WM_CHAR, 'Q', got.size() > 3 ? got[3].lParam : 0},
                  {WM_KEYDOWN, VK_ESCAPE, got.size() > 4 ? got[4].lParam : 0},
                  {WM_CHAR, 0x1B, got.size() > 5 ? got[5].lParam : 0}},
                 "q, Q, Esc");
    closeGLWindow(&gl);
}

// A virtual pointer (the helper's, while it runs) gives the seat a pointer;
// sway's seat command places it, the helper moves and presses it.
struct VirtualPointer {
    pid_t pid = -1;
    FILE* commands = nullptr;
    FILE* answers = nullptr;

    bool start() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl(ORBITARIUM_VIRTUAL_POINTER, ORBITARIUM_VIRTUAL_POINTER, (char*)nullptr);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        commands = fdopen(toChild[1], "w");
        answers = fdopen(fromChild[0], "r");
        return answered("ready");
    }
    // Sends one command; true once the compositor has it.
    bool send(const char* command) {
        fprintf(commands, "%s\n", command);
        fflush(commands);
        return answered("done");
    }
    bool answered(const char* word) {
        char line[64] = {};
        return fgets(line, sizeof line, answers) && strncmp(line, word, strlen(word)) == 0;
    }
    ~VirtualPointer() {
        if (commands)
            fclose(commands);
        if (answers)
            fclose(answers);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
};

// A drag with the left button: the press, the moves while it is held with
// MK_LBUTTON, and the release, at client coordinates.
TEST_F(WaylandEvents, LeftButtonDragComesAsMovesWithMkLButton) {
    GLWindow gl;
    ASSERT_TRUE(openShownWindow(&gl, 200, 150));
    VirtualPointer pointer;
    ASSERT_TRUE(pointer.start()) << "the virtual pointer helper did not start";
    pumpFor(200);
    // A frame at the tile's size: sway places the window once it has one.
    ASSERT_TRUE(SwapBuffers(gl.dc)) << lastErrorText();
    pumpFor(100);
    Rect client = contentRect();
    ASSERT_GE(client.x, 0) << "sway shows no window";
    ASSERT_TRUE(swaymsg("seat - cursor set " + std::to_string(client.x + 45) + " " +
                        std::to_string(client.y + 35)));
    ASSERT_TRUE(pointer.send("move 5 5"));
    pumpFor(100);
    clearMessageLog();
    ASSERT_TRUE(pointer.send("press"));
    ASSERT_TRUE(pointer.send("move 30 20"));
    ASSERT_TRUE(pointer.send("release"));
    ASSERT_TRUE(pumpUntil([] { return logged(WM_LBUTTONUP); }, 3000))
        << "no button release came:"
        << describe(loggedOf({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    expectQueued(loggedOf({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}),
                 {{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 40)},
                  {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(80, 60)},
                  {WM_LBUTTONUP, 0, MAKELPARAM(80, 60)}},
                 "press at 50, 40, move by 30, 20, release");
    closeGLWindow(&gl);
}

// The compositor's close (what its close box or a key binding does) is
// sent as WM_CLOSE; the window stays until the procedure destroys it.
TEST_F(WaylandEvents, CompositorCloseIsSentAsWmClose) {
    GLWindow gl;
    ASSERT_TRUE(openShownWindow(&gl, 200, 150));
    pumpFor(200);
    clearMessageLog();
    ASSERT_TRUE(swaymsg("kill"));
    ASSERT_TRUE(pumpUntil([] { return logged(WM_CLOSE); }, 3000)) << "no WM_CLOSE came";
    std::vector<LoggedMessage> closes = loggedOf({WM_CLOSE});
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(closes[0].sent);
    EXPECT_TRUE(IsWindow(gl.window));
    closeGLWindow(&gl);
}

// A compositor that goes away mid-run makes GetMessageA fail with the
// layer's connection-lost code and a text that names the compositor; later
// calls that need it fail too.
TEST_F(WaylandEvents, LostCompositorFailsGetMessage) {
    GLWindow gl;
    ASSERT_TRUE(openShownWindow(&gl, 200, 150));
    ASSERT_EQ(kill(wayland.pid, SIGKILL), 0);
    waitpid(wayland.pid, nullptr, 0);
    wayland.pid = -1;

    MSG message;
    BOOL result = TRUE;
    for (int i = 0; i < 100000 && result > 0; ++i) {
        result = GetMessageA(&message, nullptr, 0, 0);
        if (result > 0)
            DispatchMessageA(&message);
    }
    ASSERT_EQ(result, -1) << "GetMessageA went on without the compositor";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_LAYER_CONNECTION_LOST);
    EXPECT_NE(lastErrorText().find("Wayland"), std::string::npos) << lastErrorText();
    EXPECT_FALSE(SwapBuffers(gl.dc));
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);
}

// Weston offers no xdg-decoration: the window gets libdecor's frame, keeps
// the size it asked for (a floating window), draws, and resizes.
TEST_F(WestonWindows, ClientSideFramedWindowDrawsAndResizes) {
    GLWindow gl;
    ASSERT_TRUE(openShownWindow(&gl, 300, 250));
    pumpFor(300);
    RECT client;
    ASSERT_TRUE(GetClientRect(gl.window, &client));
    EXPECT_EQ(client.right, 292);
    EXPECT_EQ(client.bottom, 223);

    clearMessageLog();
    ASSERT_TRUE(MoveWindow(gl.window, 0, 0, 408, 327, TRUE));
    std::vector<LoggedMessage> sizes = loggedOf({WM_SIZE});
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().lParam, MAKELPARAM(400, 300));
    unsigned char corner[4] = {};
    glViewport(0, 0, 400, 300);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glReadPixels(399, 299, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(corner[1], 255) << "the far corner of the resized client is not drawable";
    EXPECT_TRUE(SwapBuffers(gl.dc)) << lastErrorText();
    pumpFor(200);
    ASSERT_TRUE(GetClientRect(gl.window, &client));
    EXPECT_EQ(client.right, 400) << "the compositor changed the size back";
    closeGLWindow(&gl);
}

}  // namespace
}  // namespace platform_test
