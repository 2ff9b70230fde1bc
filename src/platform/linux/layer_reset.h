// For tests that run many cases in one process: the whole layer torn down
// and back to its start.
#pragma once

namespace layer {

// Disconnects the driver (which destroys every window and context it
// holds) and forgets the classes, windows, queues, rendering contexts, a
// caught close signal, the program's choices and the last error: the next
// layer call starts as in a fresh process, choosing and connecting the
// driver again from the environment. Sends no message.
void resetLayer();

}  // namespace layer
