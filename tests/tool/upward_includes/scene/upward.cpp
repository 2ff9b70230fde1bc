// An include above its own layer.
#include "frame/frame_driver.h"
