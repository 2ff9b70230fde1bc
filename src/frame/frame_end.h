// How each frame ends after its buffer swap (--frame-end): a driver that
// queues frames could otherwise be counted ahead of its drawing.
#pragma once

// Right after SwapBuffers, inside the timed frame: nothing (swap), glFinish
// (finish), or one pixel read back (readpixels).
void endFrame();
