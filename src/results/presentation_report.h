// --presentation's figures as the results file and the summary block give
// them, and the verdict on the display that follows from them.
#pragma once

#include <stdio.h>

// "presentation": ... of the top level (with its trailing comma); null
// without --presentation.
void writePresentationJson(FILE* file);
// ", \"presentation\": ..." of a kept period.
void writePeriodPresentationJson(FILE* file, int index);
// The summary's presentation lines and the display's verdict.
void writePresentationSummary(FILE* stream);

// What the display did, as one verdict: "" when nothing was presented.
// Frames discarded: drawn faster than the display shows them; or frames
// that waited for the display longer than they took to draw.
void presentationVerdict(char* text, int size);
