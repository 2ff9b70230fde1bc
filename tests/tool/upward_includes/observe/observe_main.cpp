// The observer above its own list, though below its row.
#include "frame/frame_driver.h"
