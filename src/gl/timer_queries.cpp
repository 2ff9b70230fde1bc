#include "gl/timer_queries.h"

#include <string.h>

#include "gl/gl_errors.h"

TimerQueriesRecord TimerQueries = {0, TimerQuerySupport::none, "", 0, 0, 0, 0, 1, {}};

namespace {

template <typename Call>
bool lookUp(Call* call, const char* name, const char* otherName) {
    PROC address = wglGetProcAddress(name);
    if (!address && otherName) {
        address = wglGetProcAddress(otherName);
    }
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(address));
    return address != nullptr;
}

struct RendererKind {
    const char* driver;  // the renderer string's first word
    bool software;
    bool timesNothing;
    int timedOneIn;  // frames per timed frame, where timing each one is costly
};

// llvmpipe's queries give a few microseconds for a frame its rasteriser
// threads draw for tens of milliseconds, and with those threads on they
// slow the whole run by a quarter. softpipe draws inside the calls that
// the query brackets, so its queries time the drawing itself. zink's time
// the Vulkan driver's drawing, but a query in every frame cost a fifth
// of the rate over lavapipe (bench/README.md).
constexpr RendererKind kRendererKinds[] = {
    {"llvmpipe", true, true, 1},
    {"softpipe", true, false, 1},
    {"zink", false, false, kCostlyTimerStride},
};

const RendererKind* rendererKind(const char* renderer) {
    if (!renderer) {
        return nullptr;
    }
    size_t length = 0;
    while (renderer[length] && renderer[length] != ' ' && renderer[length] != '(') {
        ++length;
    }
    for (const RendererKind& kind : kRendererKinds) {
        if (strlen(kind.driver) == length && strncmp(renderer, kind.driver, length) == 0) {
            return &kind;
        }
    }
    return nullptr;
}

}  // namespace

bool hasGlExtension(const char* extensions, const char* name) {
    if (!extensions) {
        return false;
    }
    const size_t length = strlen(name);
    for (const char* at = extensions; (at = strstr(at, name)) != nullptr; at += length) {
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

bool isSoftwareRenderer(const char* renderer) {
    const RendererKind* kind = rendererKind(renderer);
    return kind && kind->software;
}

bool timerQueriesTimeNothing(const char* renderer) {
    const RendererKind* kind = rendererKind(renderer);
    return kind && kind->timesNothing;
}

int timedFramesOneIn(const char* renderer) {
    const RendererKind* kind = rendererKind(renderer);
    return kind ? kind->timedOneIn : 1;
}

void lookUpTimerQueries() {
    TimerQueriesRecord& queries = TimerQueries;
    memset(&queries, 0, sizeof queries);
    queries.extension = "";
    queries.lookedUp = 1;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    queries.softwareRenderer = isSoftwareRenderer(renderer);
    queries.timeNothing = timerQueriesTimeNothing(renderer);
    queries.timedOneIn = timedFramesOneIn(renderer);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool arb = hasGlExtension(extensions, "GL_ARB_timer_query");
    const bool ext = hasGlExtension(extensions, "GL_EXT_timer_query");
    if (!arb && !ext) {
        return;
    }
    TimerQueryCalls& calls = queries.calls;
    bool found = lookUp(&calls.genQueries, "glGenQueries", "glGenQueriesARB") &&
                 lookUp(&calls.deleteQueries, "glDeleteQueries", "glDeleteQueriesARB") &&
                 lookUp(&calls.beginQuery, "glBeginQuery", "glBeginQueryARB") &&
                 lookUp(&calls.endQuery, "glEndQuery", "glEndQueryARB") &&
                 lookUp(&calls.getQueryiv, "glGetQueryiv", "glGetQueryivARB") &&
                 lookUp(&calls.getQueryObjectiv, "glGetQueryObjectiv", "glGetQueryObjectivARB") &&
                 lookUp(&calls.getQueryObjectui64v,
                        arb ? "glGetQueryObjectui64v" : "glGetQueryObjectui64vEXT",
                        "glGetQueryObjectui64vEXT");
    if (!found) {
        calls = TimerQueryCalls();
        return;
    }
    queries.support = TimerQuerySupport::elapsed;
    queries.extension = arb ? "GL_ARB_timer_query" : "GL_EXT_timer_query";
    GLint bits = 0;
    calls.getQueryiv(kGlTimeElapsed, kGlQueryCounterBits, &bits);
    queries.elapsedBits = bits;
    if (arb && lookUp(&calls.queryCounter, "glQueryCounter", nullptr) &&
        lookUp(&calls.getInteger64v, "glGetInteger64v", nullptr)) {
        bits = 0;
        calls.getQueryiv(kGlTimestamp, kGlQueryCounterBits, &bits);
        queries.timestampBits = bits;
        queries.support = TimerQuerySupport::timestamps;
    } else {
        calls.queryCounter = nullptr;
        calls.getInteger64v = nullptr;
    }
    // A query error (a counter without bits, say) must not reach the
    // program's own error checks.
    clearGlErrors();
}

void restoreTimerQueryDefaults() {
    memset(&TimerQueries, 0, sizeof TimerQueries);
    TimerQueries.extension = "";
    TimerQueries.timedOneIn = 1;
}
