/*
 * Manages OpenGL contexts in the fixed slots of an EglContexts record that the caller owns.
 * Creating one takes the first free slot, and deleting it clears the slot for reuse, so a pointer
 * to a context is good only until then. The record's current pointer follows what EGL was last
 * told and changes only after EGL agrees, except on deletion, which clears it regardless.
 */
#include "platform/linux/egl_context.h"

#include <stdio.h>
#include <string.h>

#include "platform/linux/bitmap_font.h"
#include "platform/linux/egl_configs.h"

namespace layer {

EglContext* createEglContext(EGLDisplay display, EglContexts* contexts, EGLConfig config) {
    EglContext* record = nullptr;
    for (EglContext& slot : contexts->records) {
        if (!slot.inUse) {
            record = &slot;
            break;
        }
    }
    if (!record) {
        fail(ERROR_NO_SYSTEM_RESOURCES, "No more rendering contexts can be created.");
        return nullptr;
    }
    // The profile applies to OpenGL, which must be the API bound on this thread. Display lists,
    // which the glyph code compiles, need the compatibility profile.
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        failEgl("eglCreateContext");
        return nullptr;
    }
    // Marked only now, so a failed creation leaves the slot free.
    record->inUse = true;
    record->context = context;
    return record;
}

bool makeEglCurrent(EGLDisplay display, EglContexts* contexts, EGLSurface surface,
                    EglContext* context) {
    if (!eglMakeCurrent(display, surface, surface, context->context)) {
        failEgl("eglMakeCurrent");
        return false;
    }
    contexts->current = context;
    return true;
}

bool releaseEglCurrent(EGLDisplay display, EglContexts* contexts) {
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
        failEgl("eglMakeCurrent");
        return false;
    }
    contexts->current = nullptr;
    return true;
}

void deleteEglContext(EGLDisplay display, EglContexts* contexts, EglContext* context) {
    // Without a display there is nothing to ask of EGL, and only the record is cleared.
    if (display != EGL_NO_DISPLAY) {
        // EGL puts off destroying a context while it is current, so it is released first.
        if (contexts->current == context)
            releaseEglCurrent(display, contexts);
        eglDestroyContext(display, context->context);
    }
    // Still set when the release failed or was skipped; it must not point to a slot about to be
    // reused.
    if (contexts->current == context)
        contexts->current = nullptr;
    *context = EglContext{};
}

void deleteEglContexts(EGLDisplay display, EglContexts* contexts) {
    if (contexts->current)
        releaseEglCurrent(display, contexts);
    for (EglContext& context : contexts->records) {
        if (context.inUse)
            deleteEglContext(display, contexts, &context);
    }
    contexts->current = nullptr;
}

bool useEglFontBitmaps(DriverWindow*, DWORD first, DWORD count, DWORD listBase) {
    // The lists go into the current context, so one must be current; the window plays no part.
    return compileGlyphLists(first, count, listBase);
}

void appendEglDescription(EGLDisplay display, char* text, size_t size) {
    const char* version = eglQueryString(display, EGL_VERSION);
    const char* vendor = eglQueryString(display, EGL_VENDOR);
    // Text must already be terminated and shorter than size, or the remaining room would wrap to a
    // huge number.
    const size_t used = strlen(text);
    snprintf(text + used, size - used, "EGL %s (%s)", version ? version : "?",
             vendor ? vendor : "unknown vendor");
}

}  // namespace layer
