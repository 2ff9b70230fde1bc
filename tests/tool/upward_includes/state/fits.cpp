// Includes that keep to the order.
#include "platform/platform.h"
#include "state/program_state.h"
