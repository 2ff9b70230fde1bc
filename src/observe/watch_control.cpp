/*
 * Keeps what two threads share in one record, guarded by one mutex. A stop sets a flag that
 * nothing here clears, wakes a sleeper in pauseUntil and shuts down the registered socket; a
 * socket registered after the stop is shut down at once, so either order works. Strings are kept
 * as pointers, so what callers pass must stay valid while the other thread may read it.
 */
#include "observe/watch_control.h"

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include "observe/delivery.h"

namespace {

struct WatchControlRecord {
    pthread_mutex_t lock;
    pthread_cond_t wake;  // on CLOCK_MONOTONIC
    bool conditionReady;
    bool stop;
    const char* reason;
    int serverSocket;
    const char* captureMethod;
    const char* latencyMeaning;
    double serverWaitSince;  // 0: not waiting
};

WatchControlRecord control = {
    PTHREAD_MUTEX_INITIALIZER, {}, false, false, nullptr, -1, "", nullptr, 0.0};

// Needs the lock held, which keeps two threads from initialising the condition twice. A static
// initialiser would leave it on the realtime clock, against which pauseUntil's deadline would be
// meaningless.
void prepareCondition() {
    if (control.conditionReady) {
        return;
    }
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&control.wake, &attributes);
    pthread_condattr_destroy(&attributes);
    control.conditionReady = true;
}

}  // namespace

bool stopWanted() {
    pthread_mutex_lock(&control.lock);
    const bool stop = control.stop;
    pthread_mutex_unlock(&control.lock);
    return stop;
}

const char* stopReason() {
    pthread_mutex_lock(&control.lock);
    const char* reason = control.reason;
    pthread_mutex_unlock(&control.lock);
    return reason;
}

void noteCapture(const char* method, const char* latencyMeaning) {
    pthread_mutex_lock(&control.lock);
    control.captureMethod = method;
    control.latencyMeaning = latencyMeaning;
    pthread_mutex_unlock(&control.lock);
}

void currentCapture(const char** method, const char** latencyMeaning) {
    pthread_mutex_lock(&control.lock);
    *method = control.captureMethod;
    *latencyMeaning = control.latencyMeaning;
    pthread_mutex_unlock(&control.lock);
}

bool pauseUntil(double until) {
    timespec at;
    at.tv_sec = (time_t)until;
    // The fraction becomes nanoseconds: 12.25 gives 12 s and 250000000 ns. The timed wait rejects
    // a nanosecond field of a full second or more, hence the carry below.
    at.tv_nsec = (long)((until - (double)at.tv_sec) * 1e9);
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&control.lock);
    prepareCondition();
    // A wait may wake without cause, so both conditions are tested again each time. A stop made
    // before the pause is seen here without sleeping.
    while (!control.stop && monotonicSeconds() < until) {
        pthread_cond_timedwait(&control.wake, &control.lock, &at);
    }
    const bool stop = control.stop;
    pthread_mutex_unlock(&control.lock);
    return !stop;
}

void setServerSocket(int fd) {
    pthread_mutex_lock(&control.lock);
    control.serverSocket = fd;
    // A stop that came before the connection was known breaks it now.
    if (control.stop && fd >= 0) {
        shutdown(fd, SHUT_RDWR);
    }
    pthread_mutex_unlock(&control.lock);
}

void beginServerWait() {
    const double now = monotonicSeconds();
    pthread_mutex_lock(&control.lock);
    control.serverWaitSince = now;
    pthread_mutex_unlock(&control.lock);
}

void endServerWait() {
    pthread_mutex_lock(&control.lock);
    control.serverWaitSince = 0.0;
    pthread_mutex_unlock(&control.lock);
}

void requestStop(const char* reason) {
    pthread_mutex_lock(&control.lock);
    prepareCondition();
    control.stop = true;
    control.reason = reason;
    pthread_cond_broadcast(&control.wake);
    // Only the watcher closes the socket, and it forgets it here first, so
    // this never reaches a descriptor that has been reused.
    if (control.serverSocket >= 0) {
        shutdown(control.serverSocket, SHUT_RDWR);
    }
    pthread_mutex_unlock(&control.lock);
}

double serverWaitSeconds(double now) {
    pthread_mutex_lock(&control.lock);
    const double since = control.serverWaitSince;
    pthread_mutex_unlock(&control.lock);
    // With a wait begun at 100.0, a `now` of 102.5 gives 2.5; a `now` taken just before the wait
    // began gives 0, not a negative time.
    return since > 0.0 && now > since ? now - since : 0.0;
}
