// The process's standard descriptors, made safe before anything else opens one.
#pragma once

#ifdef _WIN32
// Windows gives window-system, OpenGL and file handles of its own, never the
// C runtime's descriptor numbers 0-2, so a closed standard stream stays closed.
inline void reopenClosedStandardDescriptors() {}
#else
// Reopens each closed one of descriptors 0-2 on /dev/null. Otherwise the next
// descriptor opened (the X connection, say) would take its number, and text
// meant for standard output or error would go into that file or socket.
void reopenClosedStandardDescriptors();
#endif
