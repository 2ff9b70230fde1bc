// How a file written whole ends, the same on every system: committed (all
// written, on the disk, in the target's place) or discarded.
#include <errno.h>
#include <string.h>

#include "platform/live_outputs.h"
#include "platform/whole_file.h"
#include "platform/whole_file_steps.h"

namespace {

bool refuseErrno(char* reason, size_t reasonSize, int error) {
    snprintf(reason, reasonSize, "%s", strerror(error));
    return false;
}

}  // namespace

bool commitOutputFile(OutputFile* output, char* reason, size_t reasonSize) {
    FILE* file = output->file;
    output->file = nullptr;
    if (!file) {
        return refuseErrno(reason, reasonSize, EBADF);
    }
    // Every step runs; the first failure's reason is the one kept.
    int error = 0;
    if (fflush(file) != 0 || ferror(file)) {
        error = errno != 0 ? errno : EIO;
    }
    if (!output->direct && error == 0) {
        error = syncOutputData(file);
    }
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        discardOutputFile(output);
        return refuseErrno(reason, reasonSize, error);
    }
    if (!output->direct && !replaceOutputTarget(output, reason, reasonSize)) {
        discardOutputFile(output);
        return false;
    }
    output->temporary[0] = '\0';
    untrackOutput(output);
    return true;
}

void discardOutputFile(OutputFile* output) {
    if (output->file) {
        fclose(output->file);
        output->file = nullptr;
    }
    if (output->directDescriptor >= 0) {
        closeOutputDescriptor(output->directDescriptor);
        output->directDescriptor = -1;
    }
    if (output->temporary[0]) {
        removeOutputTemporary(output->temporary);
        output->temporary[0] = '\0';
    }
    untrackOutput(output);
}

void removeOutputTemporaries() {
    forEachLiveTemporary(removeOutputTemporary);
}
