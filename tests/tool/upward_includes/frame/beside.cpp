// A path beside the including file that reaches a higher folder.
#include "../window/window.h"
