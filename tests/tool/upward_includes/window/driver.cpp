// A driver header outside platform/.
#include "platform/linux/layer.h"
