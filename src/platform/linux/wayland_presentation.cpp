/*
 * Asks a Wayland compositor when each tagged swap reached the screen and queues the replies for
 * the program to take. A frame number is noted first, turned into a feedback request just before
 * the surface commit, and answered later by a listener callback that moves the result from a slot
 * into a ring of answers. All of it shares one static state object without locking, so asking,
 * committing, event dispatch and taking must not overlap across threads. Times are converted from
 * the compositor's clock to CLOCK_MONOTONIC.
 */
#include "platform/linux/wayland_presentation.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "presentation-time-client-protocol.h"

namespace layer {

namespace {

// Feedback requests in flight: a compositor answers each within a few
// refreshes; a swap that finds every slot taken is not asked about.
constexpr int kFeedbackSlots = 512;
// Answers read and not yet taken; the program takes them every frame.
constexpr int kAnswerSlots = 2048;

// The slot's address is the listener data of its request, so it must stay put until the answer
// comes. A non-null feedback marks the slot as in use.
struct FeedbackSlot {
    struct wp_presentation_feedback* feedback;
    uint64_t frame;
};

struct PresentationState {
    wp_presentation* presentation;
    // Zero is itself a valid clock id on Linux (CLOCK_REALTIME), so clock means nothing until this
    // flag is set.
    bool clockKnown;
    clockid_t clock;
    double offsetSeconds;  // the compositor's clock minus ours
    bool tagWaiting;
    uint64_t tag;
    FeedbackSlot slots[kFeedbackSlots];
    int nextSlot;
    PresentationEvent answers[kAnswerSlots];
    // Index of the oldest answer; the ring holds answerCount entries from here, wrapping at the
    // end of the array.
    int firstAnswer;
    int answerCount;
};

PresentationState presentation;

double secondsOf(const timespec& time) {
    return (double)time.tv_sec + (double)time.tv_nsec * 1e-9;
}

// The compositor's clock minus ours, read back to back.
double offsetNow() {
    if (presentation.clock == CLOCK_MONOTONIC) {
        return 0.0;
    }
    timespec theirs, ours;
    clock_gettime(presentation.clock, &theirs);
    clock_gettime(CLOCK_MONOTONIC, &ours);
    return secondsOf(theirs) - secondsOf(ours);
}

// Measures the offset once, when the compositor names its clock. Later timestamps are all
// converted with this fixed value; movement since then shows up only as drift.
void presentationClockId(void*, wp_presentation*, uint32_t clock) {
    presentation.clock = (clockid_t)clock;
    presentation.clockKnown = true;
    presentation.offsetSeconds = offsetNow();
}

double clockDriftWayland() {
    return presentation.clockKnown ? offsetNow() - presentation.offsetSeconds : 0.0;
}

const wp_presentation_listener presentationListener = {presentationClockId};

// Ends a request whichever way it was answered. With the ring full the new answer is lost, but the
// slot is still freed for reuse.
void keepAnswer(FeedbackSlot* slot, const PresentationEvent& answer) {
    if (presentation.answerCount < kAnswerSlots) {
        // With firstAnswer 2047 and answerCount 3, the new answer lands at 2050 % 2048 = 2.
        const int at = (presentation.firstAnswer + presentation.answerCount) % kAnswerSlots;
        presentation.answers[at] = answer;
        presentation.answerCount += 1;
    }
    wp_presentation_feedback_destroy(slot->feedback);
    slot->feedback = nullptr;
}

// libwayland aborts on an event whose listener entry is null, so this one needs a handler even
// with nothing to do.
void feedbackSyncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}

void feedbackPresented(void* data, struct wp_presentation_feedback*, uint32_t secondsHigh,
                       uint32_t secondsLow, uint32_t nanoseconds, uint32_t refresh, uint32_t,
                       uint32_t, uint32_t flags) {
    auto* slot = static_cast<FeedbackSlot*>(data);
    // The seconds arrive as two 32-bit halves: high 1 and low 5 make 4294967301. Subtracting the
    // offset gives our clock: 350.5 with an offset of 100 becomes 250.5.
    const double seconds = (double)(((uint64_t)secondsHigh << 32) | secondsLow) +
                           (double)nanoseconds * 1e-9 - presentation.offsetSeconds;
    keepAnswer(slot, {slot->frame, 1, seconds, (double)refresh * 1e-9, flags});
}

void feedbackDiscarded(void* data, struct wp_presentation_feedback*) {
    auto* slot = static_cast<FeedbackSlot*>(data);
    // A discarded frame is queued too, with zero times, so the taker learns that its number was
    // answered.
    keepAnswer(slot, {slot->frame, 0, 0.0, 0.0, 0});
}

const wp_presentation_feedback_listener feedbackListener = {feedbackSyncOutput, feedbackPresented,
                                                            feedbackDiscarded};

bool supportedWayland(char* reason, int size) {
    if (presentation.presentation) {
        return true;
    }
    snprintf(reason, (size_t)size, "the compositor offers no wp_presentation");
    return false;
}

void clockWayland(char* name, int size, double* offsetSeconds) {
    *offsetSeconds = presentation.offsetSeconds;
    if (!presentation.clockKnown) {
        snprintf(name, (size_t)size, "none");
        return;
    }
    switch (presentation.clock) {
        case CLOCK_MONOTONIC:
            snprintf(name, (size_t)size, "CLOCK_MONOTONIC");
            break;
        case CLOCK_MONOTONIC_RAW:
            snprintf(name, (size_t)size, "CLOCK_MONOTONIC_RAW");
            break;
        case CLOCK_REALTIME:
            snprintf(name, (size_t)size, "CLOCK_REALTIME");
            break;
        case CLOCK_BOOTTIME:
            snprintf(name, (size_t)size, "CLOCK_BOOTTIME");
            break;
        default:
            snprintf(name, (size_t)size, "clock %d", (int)presentation.clock);
    }
}

// Only notes the number; the request itself waits for the next commit. A second call before that
// commit replaces the first number.
void askWayland(uint64_t frame) {
    presentation.tag = frame;
    presentation.tagWaiting = presentation.presentation != nullptr;
}

// Hands out the oldest answers first; those beyond capacity stay queued for the next call.
int takeWayland(PresentationEvent* events, int capacity) {
    int taken = 0;
    while (taken < capacity && presentation.answerCount > 0) {
        events[taken++] = presentation.answers[presentation.firstAnswer];
        presentation.firstAnswer = (presentation.firstAnswer + 1) % kAnswerSlots;
        presentation.answerCount -= 1;
    }
    return taken;
}

}  // namespace

void bindPresentation(wl_registry* registry, uint32_t name) {
    // Bound whether asked for or not: a full-screen request connects during
    // the option scan, before the long options are read.
    if (presentation.presentation) {
        return;
    }
    presentation.presentation =
        static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
    wp_presentation_add_listener(presentation.presentation, &presentationListener, nullptr);
}

// The protocol ties feedback to the surface's next commit, so a call after the commit would report
// on the following frame.
void askFeedbackBeforeCommit(wl_surface* surface) {
    if (!presentation.tagWaiting) {
        return;
    }
    // Cleared before the slot check, so a frame that finds its slot busy is dropped rather than
    // having its number attached to a later commit.
    presentation.tagWaiting = false;
    FeedbackSlot& slot = presentation.slots[presentation.nextSlot];
    if (slot.feedback) {
        return;  // every slot waits for its answer: this swap goes unasked
    }
    presentation.nextSlot = (presentation.nextSlot + 1) % kFeedbackSlots;
    slot.frame = presentation.tag;
    slot.feedback = wp_presentation_feedback(presentation.presentation, surface);
    wp_presentation_feedback_add_listener(slot.feedback, &feedbackListener, &slot);
}

void dropPresentation() {
    for (FeedbackSlot& slot : presentation.slots) {
        if (slot.feedback) {
            wp_presentation_feedback_destroy(slot.feedback);
        }
    }
    if (presentation.presentation) {
        wp_presentation_destroy(presentation.presentation);
    }
    presentation = PresentationState();
}

// Makes no Wayland calls: unlike dropPresentation, it clears the pointers without destroying the
// objects behind them. Untaken answers are lost in both.
void forgetPresentation() {
    presentation = PresentationState();
}

const PresentationFeedback waylandPresentation = {supportedWayland, clockWayland,
                                                  clockDriftWayland, askWayland, takeWayland};

}  // namespace layer
