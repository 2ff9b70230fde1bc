/*
 * Tears the layer down step by step, clearing the last error last so that no step leaves one.
 */
#include "platform/linux/layer_reset.h"

#include "platform/linux/core.h"

namespace layer {

void resetLayer() {
    forgetContexts();
    disconnectDriver();
    forgetWindows();
    forgetCloseSignal();
    forgetChoices();
    fail(ERROR_SUCCESS, nullptr);
}

}  // namespace layer
