// The observer's own list, and system headers.
#include <GL/gl.h>
#include <stdio.h>

#include "marker/marker_layout.h"
#include "observe/watch.h"
#include "platform/whole_file.h"
#include "results/json_text.h"
