#include "state/standard_streams.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/descriptors.h"

namespace {

// errno of the first failed write to standard output; 0 while none failed.
int outputError = 0;
// Larger than anything printed between two flushes (the longest is the usage
// text with the long options), and than Windows' BUFSIZ of 512.
char outputBuffer[16384];

}  // namespace

void protectStandardStreams() {
    reopenClosedStandardDescriptors();
    // Fully buffered, so the stream is written only by the flushes below and
    // the reason of a failed write is still in errno there (a line-buffered
    // stream writes inside printf, and the reason is lost by the time
    // anyone looks).
    setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
}

void flushStandardOutput() {
    // A write made inside printf (text beyond the buffer) leaves its reason
    // in errno until this call, made right after.
    int reason = errno;
    bool failedBefore = ferror(stdout) != 0;
    if (fflush(stdout) != 0) {
        reason = errno;
    } else if (!failedBefore) {
        return;
    }
    if (outputError == 0) {
        outputError = reason != 0 ? reason : EIO;
    }
}

int finishStandardOutput(int status) {
    flushStandardOutput();
    if (outputError == 0) {
        return status;
    }
    fprintf(stderr, "orbitarium: cannot write standard output: %s\n", strerror(outputError));
    return -1;
}
