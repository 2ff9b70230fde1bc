// A path that climbs out of its folder into a higher one.
#include "state/../frame/frame_driver.h"
