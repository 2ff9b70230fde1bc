/*
 * Counts the samples that pass the depth test between two calls, using one occlusion query, and
 * puts the number into RunResults. The begin call looks up the entry points and opens the query;
 * the end call closes it, waits for the result and deletes it. Where the query is not available
 * both calls do nothing and RunResults keeps its values.
 */
#include "frame/pixel_count.h"

#include <string>

#include "platform/platform.h"
#include "results/run_results.h"
#include "gl/timer_queries.h"

#ifndef APIENTRY
#define APIENTRY
#endif

namespace {

constexpr GLenum kGlSamplesPassed = 0x8914;  // GL_SAMPLES_PASSED

// APIENTRY has to match the driver's calling convention; on 32-bit Windows a mismatch would
// corrupt the stack.
struct OcclusionQueryCalls {
    void(APIENTRY* genQueries)(GLsizei count, GLuint* names);
    void(APIENTRY* deleteQueries)(GLsizei count, const GLuint* names);
    void(APIENTRY* beginQuery)(GLenum target, GLuint name);
    void(APIENTRY* endQuery)(GLenum target);
    void(APIENTRY* getQueryObjectuiv)(GLuint query, GLenum name, GLuint* value);
};

OcclusionQueryCalls Calls;
GLuint Query;
// Set while a query is open, so an end without a successful begin does nothing.
bool Counting;

// The core name, or the extension's where OpenGL is older than 1.5.
template <typename Call>
bool lookUp(Call* call, const char* name) {
    // Needs a current rendering context, without which no address is found.
    PROC address = wglGetProcAddress(name);
    if (!address) {
        const std::string extensionName = std::string(name) + "ARB";
        address = wglGetProcAddress(extensionName.c_str());
    }
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(address));
    return address != nullptr;
}

}  // namespace

void beginPixelCount() {
    // OpenGL 1.5 made the query core; before it, the extension has it.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Compares characters of the version text: "1.4" is not core, "1.5" is, and "4.6" passes on
    // its first digit. A null version counts as not core.
    const bool core = version && (version[0] > '1' || (version[0] == '1' && version[2] >= '5'));
    Counting = (core || hasGlExtension(extensions, "GL_ARB_occlusion_query")) &&
               lookUp(&Calls.genQueries, "glGenQueries") &&
               lookUp(&Calls.deleteQueries, "glDeleteQueries") &&
               lookUp(&Calls.beginQuery, "glBeginQuery") &&
               lookUp(&Calls.endQuery, "glEndQuery") &&
               lookUp(&Calls.getQueryObjectuiv, "glGetQueryObjectuiv");
    if (!Counting) {
        return;
    }
    Calls.genQueries(1, &Query);
    // Can be open together with the GPU timer's query, as that one has a different target.
    Calls.beginQuery(kGlSamplesPassed, Query);
}

void endPixelCount() {
    if (!Counting) {
        return;
    }
    Counting = false;
    Calls.endQuery(kGlSamplesPassed);
    // The one wait for the drawing, in a frame that is not timed.
    GLuint samples = 0;
    Calls.getQueryObjectuiv(Query, kGlQueryResult, &samples);
    Calls.deleteQueries(1, &Query);
    RunResults.pixelsCounted = 1;
    // A pixel drawn over twice, passing the depth test both times, counts twice.
    RunResults.pixelsDrawn = samples;
}
