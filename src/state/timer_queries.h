// OpenGL timer queries (GL_ARB_timer_query, GL_EXT_timer_query): whether
// the current context has them, their entry points as wglGetProcAddress
// gives them, and what they time on the renderer at hand. Read by the
// frame cycle's query ring, the --info block and the results.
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

// Queries in the frame cycle's ring, and how many frames a result may take
// to come before its query is given up and used again.
constexpr int kGpuTimerSlots = 8;
constexpr int kGpuResultGiveUpFrames = 120;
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

// What the frame cycle's ring of queries did in a run. A result is read
// only once the driver says it is there (GL_QUERY_RESULT_AVAILABLE), so no
// frame ever waits for one.
struct GpuTimingCountsRecord {
    uint64_t timed;         // frames whose drawing was put in a query
    uint64_t read;          // results read
    uint64_t notReady;      // polls that found a result not there yet and moved on
    uint64_t ringFull;      // frames left untimed: every query still awaited its result
    uint64_t givenUp;       // results that had not come after kGpuResultGiveUpFrames frames
    uint64_t firstDropped;  // the context's first result, dropped
    uint64_t implausible;   // results longer than their frame's interval, dropped
    uint64_t pendingAtEnd;  // results still awaited when the run ended
    double callSeconds;     // inside the timed frames' intervals, in the query calls
    // Intervals of the frames with a query and of those without: where not
    // every frame is timed, what a query costs its frame.
    uint64_t queriedFrames;
    double queriedSeconds;
    uint64_t unqueriedFrames;
    double unqueriedSeconds;
};

extern GpuTimingCountsRecord GpuTimingCounts;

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

// Both records back to their start values.
void restoreTimerQueryDefaults();
