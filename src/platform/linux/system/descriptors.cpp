#include "platform/descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

void reopenClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open takes the lowest free number: this one, as the lower ones are open.
        int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor && opened >= 0) {
            close(opened);
        }
    }
}
