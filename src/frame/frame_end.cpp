#include "frame/frame_end.h"

#include "platform/platform.h"
#include "state/long_options.h"

void endFrame() {
    switch (LongOptions.frameEnd) {
        case FrameEnd::swap:
            break;
        case FrameEnd::finish:
            glFinish();
            break;
        case FrameEnd::readPixels: {
            // Waits for the frame's drawing to reach the pixel; static, so
            // the frame path stays free of allocation.
            static GLubyte pixel[4];
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            break;
        }
    }
}
