#include "gl/timer_queries.h"

#include <ctype.h>
#include <string.h>

#include <initializer_list>

#include "gl/gl_errors.h"

TimerQueriesRecord TimerQueries = {0, TimerQuerySupport::none, "", 0, 0, 0, {}};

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

bool containsWord(const char* text, const char* word) {
    const size_t length = strlen(word);
    for (const char* at = text; *at; ++at) {
        size_t i = 0;
        while (i < length && at[i] && tolower((unsigned char)at[i]) == word[i]) {
            ++i;
        }
        if (i == length) {
            return true;
        }
    }
    return false;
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
    if (!renderer) {
        return false;
    }
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (containsWord(renderer, word)) {
            return true;
        }
    }
    return false;
}

void lookUpTimerQueries() {
    TimerQueriesRecord& queries = TimerQueries;
    memset(&queries, 0, sizeof queries);
    queries.extension = "";
    queries.lookedUp = 1;
    queries.softwareRenderer =
        isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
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
}
