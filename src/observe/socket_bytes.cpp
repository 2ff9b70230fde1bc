/*
 * Asks the kernel how many bytes a TCP socket has received in all and how many wait unread, and
 * sets both results or neither.
 */
#include "observe/socket_bytes.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

bool socketBytesArrived(int fd, uint64_t* arrived, uint64_t* unread) {
    tcp_info info = {};
    socklen_t length = sizeof info;
    int queued = 0;
    // A kernel with a shorter tcp_info returns a smaller length; without that check the zeroed
    // field would pass for a real count.
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received ||
        ioctl(fd, SIOCINQ, &queued) != 0) {
        return false;
    }
    *arrived = info.tcpi_bytes_received;
    *unread = queued > 0 ? (uint64_t)queued : 0;
    return true;
}
