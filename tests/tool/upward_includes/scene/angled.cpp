// A folder of the program in angle brackets, above its own layer.
#include <frame/frame_driver.h>
