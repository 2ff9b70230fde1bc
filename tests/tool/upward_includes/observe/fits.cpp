// The observer's own list, and system headers.
#include <GL/gl.h>
#include <stdio.h>

#include "marker_layout/marker_layout.h"
#include "observe/watch.h"
#include "platform/whole_file.h"
#include "text/json_text.h"
