// Includes that keep to the order.
#include <X11/Xlib.h>
#include <platform/platform.h>

#include "platform/platform.h"
#include "state/../state/program_state.h"
#include "state/program_state.h"
