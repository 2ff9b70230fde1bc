/*
 * Copies what a run is described by into one RunDescription of fixed-size arrays, so the record
 * owns no memory. describeRunStart has to come first: it clears the whole structure, and after
 * describeRendering it would wipe the GL strings and the pixel format. It walks the environment
 * and keeps what isDescribedVariable accepts. A time, GL string or pixel format that cannot be had
 * stays empty or zero, and neither step returns a failure.
 */
#include "results/run_description.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "gl/gl_errors.h"
#include "platform/platform.h"

// Matched whole and by case. vblank_mode, LD_PRELOAD and mesa_glthread begin with none of the
// prefixes below, so this list alone lets them in.
const char* const kDescribedVariables[kDescribedVariableCount] = {
    "LP_NUM_THREADS", "vblank_mode", "GALLIUM_DRIVER", "LIBGL_ALWAYS_SOFTWARE", "LD_PRELOAD",
    "mesa_glthread"};
const char* const kDescribedPrefixes[kDescribedPrefixCount] = {"MESA_", "LIBGL_", "GALLIUM_",
                                                               "LP_", "__GL"};

#ifndef GL_SHADING_LANGUAGE_VERSION
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C  // OpenGL 2.0; Windows' gl.h stops at 1.1
#endif

namespace {

void copyGlString(char* target, size_t size, GLenum name) {
    // glGetString returns null on failure, and null must not reach %s, so it becomes an empty
    // string.
    const GLubyte* text = glGetString(name);
    snprintf(target, size, "%s", text ? reinterpret_cast<const char*>(text) : "");
}

// Whether the name from name up to end is one of the described variables or
// begins with a described prefix.
bool isDescribedVariable(const char* name, const char* end) {
    const size_t length = (size_t)(end - name);
    for (const char* described : kDescribedVariables) {
        // The lengths must agree first: strncmp over the name's length alone would take LD_PRE, 6
        // characters, for LD_PRELOAD.
        if (strlen(described) == length && strncmp(name, described, length) == 0) {
            return true;
        }
    }
    for (const char* prefix : kDescribedPrefixes) {
        const size_t prefixLength = strlen(prefix);
        // Something must follow the prefix: MESA_DEBUG passes with 10 characters against 5, a bare
        // MESA_ does not.
        if (length > prefixLength && strncmp(name, prefix, prefixLength) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void formatUtcNow(char* text, size_t size) {
    // The program has one thread, so gmtime's shared result is safe.
    const time_t now = time(nullptr);
    const struct tm* utc = gmtime(&now);
    // Emptied first, so that a failed gmtime leaves an empty string. The full form needs 21 bytes,
    // terminator included.
    text[0] = '\0';
    if (utc) {
        strftime(text, size, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
}

void describeRunStart(RunDescription* description) {
    memset(description, 0, sizeof *description);
    snprintf(description->programVersion, sizeof description->programVersion, "%s",
             ORBITARIUM_VERSION);
    formatUtcNow(description->startedUtc, sizeof description->startedUtc);
    describeHost(&description->host);
    char** strings = environmentStrings();
    for (int i = 0; strings && strings[i] && description->variableCount < kMostRecordedVariables;
         ++i) {
        const char* equals = strchr(strings[i], '=');
        // An entry without '=', or with nothing before it, has no name to record.
        if (!equals || equals == strings[i] || !isDescribedVariable(strings[i], equals)) {
            continue;
        }
        RecordedVariable& variable = description->variables[description->variableCount++];
        // The precision ends the copy at the '='. Names are cut to 63 characters and values to
        // 127, both still terminated.
        snprintf(variable.name, sizeof variable.name, "%.*s", (int)(equals - strings[i]),
                 strings[i]);
        snprintf(variable.value, sizeof variable.value, "%s", equals + 1);
    }
}

void describeRendering(RunDescription* description, HDC deviceContext) {
    description->renderingDescribed = 1;
    describePlatform(&description->platform);
    copyGlString(description->glVendor, sizeof description->glVendor, GL_VENDOR);
    copyGlString(description->glRenderer, sizeof description->glRenderer, GL_RENDERER);
    copyGlString(description->glVersion, sizeof description->glVersion, GL_VERSION);
    copyGlString(description->glShadingLanguageVersion,
                 sizeof description->glShadingLanguageVersion, GL_SHADING_LANGUAGE_VERSION);
    // An OpenGL 1.x context has no shading language and flags the name.
    clearGlErrors();

    PixelFormatGranted& granted = description->pixelFormat;
    // Cleared before the early return below, so that a format that cannot be described leaves
    // index 0.
    memset(&granted, 0, sizeof granted);
    const int format = deviceContext ? GetPixelFormat(deviceContext) : 0;
    PIXELFORMATDESCRIPTOR descriptor;
    memset(&descriptor, 0, sizeof descriptor);
    if (format <= 0 ||
        DescribePixelFormat(deviceContext, format, sizeof descriptor, &descriptor) == 0) {
        return;
    }
    granted.index = format;
    granted.colorBits = descriptor.cColorBits;
    granted.redBits = descriptor.cRedBits;
    granted.greenBits = descriptor.cGreenBits;
    granted.blueBits = descriptor.cBlueBits;
    granted.alphaBits = descriptor.cAlphaBits;
    granted.depthBits = descriptor.cDepthBits;
    granted.stencilBits = descriptor.cStencilBits;
    granted.accumBits = descriptor.cAccumBits;
    // The comparison reduces a flag bit to 0 or 1; PFD_STEREO by itself would give 2.
    granted.doubleBuffer = (descriptor.dwFlags & PFD_DOUBLEBUFFER) != 0;
    granted.stereo = (descriptor.dwFlags & PFD_STEREO) != 0;
}
