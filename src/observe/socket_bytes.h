// How many bytes of a TCP connection have arrived (the kernel's count,
// tcpi_bytes_received) and how many of them still wait unread in its
// receive queue: together with what a reader holds in its own buffer, the
// bytes it has taken so far, without a hook in its reads.
#pragma once

#include <stdint.h>

// False when the kernel does not tell (no TCP_INFO with the count).
bool socketBytesArrived(int fd, uint64_t* arrived, uint64_t* unread);
