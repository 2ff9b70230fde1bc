// Win32 virtual-key codes of keysyms, for the drivers whose keyboards speak
// in keysyms (X11 and xkbcommon share their values).
#pragma once

#include <stdint.h>

#include "platform/linux/win32.h"

namespace layer {

// The virtual key of a keysym as a US layout has it; 0 for none. Letters map
// to their capital whatever the case, as on Windows.
UINT virtualKeyOfKeysym(uint32_t symbol);

}  // namespace layer
