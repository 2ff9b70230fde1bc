// opengl32's WGL part: rendering contexts and bitmap-font display lists.
#include <string.h>

#include "platform/linux/core.h"

using namespace layer;

namespace {

constexpr int kMaxContexts = 16;
// A handle is a number, not a pointer: this tag, then the slot's generation in bits 8 to 19, then
// the slot plus one in the low byte. Slot 0 at generation 1 gives 0x47000101.
constexpr uintptr_t kContextTag = 0x47000000;

// One slot of the table. The generation outlives deletion, so a handle kept from an earlier use of
// the slot no longer matches; pixelFormat is the window's format at creation, which wglMakeCurrent
// compares with its target.
struct ContextRecord {
    bool used;
    unsigned generation;
    DriverContext* native;
    int pixelFormat;
};

ContextRecord contexts[kMaxContexts];
HGLRC currentContext = nullptr;
HDC currentDc = nullptr;

HGLRC handleOf(int slot) {
    return reinterpret_cast<HGLRC>(
        kContextTag | (uintptr_t(contexts[slot].generation & 0xfff) << 8) | uintptr_t(slot + 1));
}

// Undoes handleOf. The slot range is tested before the array is indexed, so the order of the
// conditions matters. A null handle fails on the tag. The generation is compared in 12 bits, so it
// repeats after 4096 creations in one slot.
ContextRecord* findContext(HGLRC context) {
    uintptr_t value = reinterpret_cast<uintptr_t>(context);
    int slot = int(value & 0xff) - 1;
    if ((value & 0xff000000) != kContextTag || slot < 0 || slot >= kMaxContexts ||
        !contexts[slot].used || ((value >> 8) & 0xfff) != (contexts[slot].generation & 0xfff)) {
        fail(ERROR_INVALID_HANDLE, nullptr);
        return nullptr;
    }
    return &contexts[slot];
}

}  // namespace

namespace layer {

// Clears the bookkeeping only; no driver call is made for the native contexts.
void forgetContexts() {
    memset(contexts, 0, sizeof contexts);
    currentContext = nullptr;
    currentDc = nullptr;
}

}  // namespace layer

extern "C" {

HGLRC WINAPI wglCreateContext(HDC hdc) {
    WindowRecord* window = findWindowOfDc(hdc);
    if (!window)
        return nullptr;
    const Driver* d = activeDriver();
    if (!d)
        return nullptr;
    if (!pixelFormatOf(window)) {
        fail(ERROR_INVALID_PIXEL_FORMAT, "The device context has no pixel format yet.");
        return nullptr;
    }
    for (int slot = 0; slot < kMaxContexts; slot++) {
        ContextRecord& record = contexts[slot];
        if (record.used)
            continue;
        DriverContext* native = d->createContext(nativeOf(window), pixelFormatOf(window));
        if (!native)
            return nullptr;
        // The slot is claimed only once the driver has succeeded, so a failed creation leaves it
        // free. The generation must rise before handleOf reads it.
        record.used = true;
        record.generation++;
        record.native = native;
        record.pixelFormat = pixelFormatOf(window);
        return handleOf(slot);
    }
    fail(ERROR_NO_SYSTEM_RESOURCES, "No more rendering contexts can be created.");
    return nullptr;
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    // Releasing ignores hdc and succeeds even when nothing is current.
    if (!hglrc) {
        if (currentContext) {
            if (const Driver* d = activeDriver())
                d->makeCurrent(nullptr, nullptr);
        }
        currentContext = nullptr;
        currentDc = nullptr;
        return TRUE;
    }
    ContextRecord* context = findContext(hglrc);
    if (!context)
        return FALSE;
    WindowRecord* window = findWindowOfDc(hdc);
    if (!window)
        return FALSE;
    const Driver* d = activeDriver();
    if (!d)
        return FALSE;
    if (pixelFormatOf(window) != context->pixelFormat) {
        fail(ERROR_INVALID_PIXEL_FORMAT,
             "The context and the device context differ in pixel format.");
        return FALSE;
    }
    if (!d->makeCurrent(nativeOf(window), context->native))
        return FALSE;
    // Recorded only after the driver agrees; every failure above leaves the former pair in place.
    currentContext = hglrc;
    currentDc = hdc;
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
    ContextRecord* context = findContext(hglrc);
    if (!context)
        return FALSE;
    // Deleting the current context releases it first, as Windows does.
    if (hglrc == currentContext)
        wglMakeCurrent(nullptr, nullptr);
    // With the connection lost the driver is not called, but the slot is still freed.
    if (!connectionLost()) {
        if (const Driver* d = activeDriver())
            d->deleteContext(context->native);
    }
    // The generation stays as it is; the next creation in this slot raises it.
    context->used = false;
    context->native = nullptr;
    return TRUE;
}

HGLRC WINAPI wglGetCurrentContext(void) {
    return currentContext;
}

HDC WINAPI wglGetCurrentDC(void) {
    return currentDc;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    const Driver* d = activeDriver();
    if (!currentContext || !d || !name || connectionLost())
        return nullptr;
    return reinterpret_cast<PROC>(d->procAddress(name));
}

BOOL WINAPI wglUseFontBitmapsA(HDC hdc, DWORD first, DWORD count, DWORD listBase) {
    WindowRecord* window = findWindowOfDc(hdc);
    if (!window)
        return FALSE;
    if (!currentContext) {
        fail(ERROR_INVALID_HANDLE, "No rendering context is current.");
        return FALSE;
    }
    const Driver* d = activeDriver();
    if (!d)
        return FALSE;
    return d->useFontBitmaps(nativeOf(window), first, count, listBase) ? TRUE : FALSE;
}

}  // extern "C"
