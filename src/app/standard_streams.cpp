#include "app/standard_streams.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/descriptors.h"

namespace {

// errno of the first failed write to standard output; 0 while none failed.
int outputError = 0;

}  // namespace

void protectStandardStreams() {
    reopenClosedStandardDescriptors();
    // Fully buffered, so the stream is written only by the flushes below and
    // the reason of a failed write is still in errno there (a line-buffered
    // stream writes inside printf, and the reason is lost by the time
    // anyone looks).
    setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

void flushStandardOutput() {
    errno = 0;
    if ((fflush(stdout) != 0 || ferror(stdout)) && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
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
