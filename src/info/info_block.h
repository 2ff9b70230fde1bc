// What the run draws with, on standard error before the first frame: the
// block of --info, and without it the one warning when swap interval 0
// could not be set (the rate may then be capped by vertical sync).
#pragma once

#include <stdio.h>

#include "platform/platform.h"
#include "results/run_description.h"

// Right after the window and its rendering context are up, with the
// window's device context. With --info fills the rendering half of
// description unless it is filled already (one description serves the
// results file too), without it only the platform part; then writes what
// is asked for.
void reportRendering(RunDescription* description, HDC deviceContext);

// The --info block for description, with the extension list (space
// separated, may be null) folded to columns; brief (--info=brief) counts the
// extensions by their prefix (GL_ARB, GL_EXT, ...) instead, so that the
// block fits a screen.
void writeInfoBlock(FILE* out, const RunDescription& description, const char* extensions,
                    int columns, bool brief = false);

// The words of text (separated by spaces) on lines of at most columns
// characters, each line starting with indent spaces; a word longer than a
// line gets a line of its own.
void writeFolded(FILE* out, const char* text, int indent, int columns);
