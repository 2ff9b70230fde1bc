// A folder outside the order.
#include "state/program_state.h"
