// An include beside its own layer.
#include "scene/eye_view.h"
