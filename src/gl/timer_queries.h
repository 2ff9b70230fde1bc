// OpenGL timer queries (GL_ARB_timer_query, GL_EXT_timer_query): whether
// the current context has them, their entry points as wglGetProcAddress
// gives them, and what they time on the renderer at hand. Filled by
// lookUpTimerQueries; read by the frame cycle's query ring, the --info
// block and the results.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

#ifndef APIENTRY
#define APIENTRY
#endif

constexpr GLenum kGlTimeElapsed = 0x88BF;           // GL_TIME_ELAPSED
constexpr GLenum kGlTimestamp = 0x8E28;             // GL_TIMESTAMP
constexpr GLenum kGlQueryCounterBits = 0x8864;      // GL_QUERY_COUNTER_BITS
constexpr GLenum kGlQueryResult = 0x8866;           // GL_QUERY_RESULT
constexpr GLenum kGlQueryResultAvailable = 0x8867;  // GL_QUERY_RESULT_AVAILABLE

// Where a query in every frame is costly, one frame in this many is timed.
constexpr int kCostlyTimerStride = 16;

enum class TimerQuerySupport {
    none,        // neither extension: no GPU times
    elapsed,     // GL_TIME_ELAPSED only (GL_EXT_timer_query)
    timestamps,  // also GL_TIMESTAMP counters and the GL clock (GL_ARB_timer_query)
};

struct TimerQueryCalls {
    void(APIENTRY* genQueries)(GLsizei count, GLuint* names);
    void(APIENTRY* deleteQueries)(GLsizei count, const GLuint* names);
    void(APIENTRY* beginQuery)(GLenum target, GLuint name);
    void(APIENTRY* endQuery)(GLenum target);
    void(APIENTRY* getQueryiv)(GLenum target, GLenum name, GLint* value);
    void(APIENTRY* getQueryObjectiv)(GLuint query, GLenum name, GLint* value);
    void(APIENTRY* getQueryObjectui64v)(GLuint query, GLenum name, uint64_t* value);
    // With timestamps only.
    void(APIENTRY* queryCounter)(GLuint query, GLenum target);
    void(APIENTRY* getInteger64v)(GLenum name, int64_t* value);
};

struct TimerQueriesRecord {
    int lookedUp;  // lookUpTimerQueries ran on a current context
    TimerQuerySupport support;
    const char* extension;  // the extension used; "" with none
    int elapsedBits;        // GL_QUERY_COUNTER_BITS of GL_TIME_ELAPSED; 0 with none
    int timestampBits;      // the same of GL_TIMESTAMP; 0 without timestamps
    int softwareRenderer;   // the renderer rasterises on the CPU (llvmpipe, softpipe)
    // The renderer's queries time nothing of its drawing (llvmpipe): none
    // is issued, whatever the extensions say.
    int timeNothing;
    int timedOneIn;  // one frame in this many is timed (kCostlyTimerStride where costly)
    TimerQueryCalls calls;
};

extern TimerQueriesRecord TimerQueries;

// With a rendering context current: the extension string, the renderer and
// the entry points. An entry point that cannot be found makes the support
// none (or elapsed, for the timestamp ones).
void lookUpTimerQueries();

// What a renderer string names, by its first word (the Gallium driver's
// name; "zink (llvmpipe ...)" is zink): a rasteriser on the CPU, and one
// whose timer queries time nothing of the drawing. docs/results.md says
// why each is listed.
bool isSoftwareRenderer(const char* renderer);
bool timerQueriesTimeNothing(const char* renderer);
int timedFramesOneIn(const char* renderer);

// True when name is one of the space-separated words of extensions.
bool hasGlExtension(const char* extensions, const char* name);

// The record back to its start value.
void restoreTimerQueryDefaults();
