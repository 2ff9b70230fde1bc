/* Gives a headless wlroots compositor (sway) a pointer: a virtual pointer on
 * the default seat, kept until standard input closes. Prints "ready" once the
 * compositor has the device; then each line of standard input is one of
 *   move DX DY      a relative motion
 *   press | release the left button
 * answered by "done" once the compositor has it. (sway's own `seat - cursor`
 * commands place the cursor, but do not send motion to a client while a
 * button is held.)
 *
 * The protocol's interfaces are declared here as far as they are used: the
 * manager's first request creates the pointer; the pointer's first five
 * requests are motion, motion_absolute, button, axis and frame. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static const struct wl_interface* noTypes[] = {NULL, NULL, NULL, NULL, NULL};
static const struct wl_message pointerRequests[] = {
    {"motion", "uff", noTypes}, {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes}, {"axis", "uuf", noTypes},
    {"frame", "", noTypes},
};
enum { kMotion = 0, kButton = 2, kFrame = 4 };
static const struct wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 5,
                                                     pointerRequests,           0, NULL};
static const struct wl_interface* createTypes[] = {&wl_seat_interface, &pointerInterface};
static const struct wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes}};
static const struct wl_interface managerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, managerRequests, 0, NULL};

static struct wl_seat* seat;
static struct wl_proxy* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, managerInterface.name) == 0 && !manager)
        manager = wl_registry_bind(registry, name, &managerInterface, 1);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual_pointer: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!manager || !seat) {
        fprintf(stderr, "virtual_pointer: the compositor has no virtual pointers\n");
        return 1;
    }
    struct wl_proxy* pointer =
        wl_proxy_marshal_constructor(manager, 0, &pointerInterface, seat, NULL);
    if (!pointer || wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer: the compositor refused the pointer\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char line[128];
    uint32_t time = 0;
    while (fgets(line, sizeof line, stdin)) {
        double dx = 0, dy = 0;
        time += 10;
        if (sscanf(line, "move %lf %lf", &dx, &dy) == 2) {
            wl_proxy_marshal(pointer, kMotion, time, wl_fixed_from_double(dx),
                             wl_fixed_from_double(dy));
        } else if (strncmp(line, "press", 5) == 0 || strncmp(line, "release", 7) == 0) {
            wl_proxy_marshal(pointer, kButton, time, (uint32_t)BTN_LEFT,
                             (uint32_t)(line[0] == 'p' ? 1 : 0));
        } else {
            fprintf(stderr, "virtual_pointer: unknown command %s", line);
            continue;
        }
        wl_proxy_marshal(pointer, kFrame);
        if (wl_display_roundtrip(display) < 0)
            break;
        printf("done\n");
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
