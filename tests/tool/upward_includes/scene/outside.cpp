// A path that leaves the source folder.
#include "../../outside.h"
