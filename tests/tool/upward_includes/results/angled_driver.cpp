// A driver header in angle brackets outside platform/.
#include <platform/linux/layer.h>
