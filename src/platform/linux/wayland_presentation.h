// Wayland's wp_presentation for the Wayland driver: a feedback request on
// the commit of each swap that the program tagged, and its answers kept in
// fixed memory until the program takes them.
#pragma once

#include <stdint.h>
#include <wayland-client.h>

#include "platform/linux/layer.h"

namespace layer {

void bindPresentation(wl_registry* registry, uint32_t name);
// Right before the swap commits surface: asks for its feedback when the
// program tagged this swap.
void askFeedbackBeforeCommit(wl_surface* surface);
// On disconnect: every feedback in flight and the global are let go.
void dropPresentation();
// After a lost connection, whose objects are left as they are: forgotten,
// so that a new connection starts afresh.
void forgetPresentation();

extern const PresentationFeedback waylandPresentation;

}  // namespace layer
