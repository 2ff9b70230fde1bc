// The single-dash options: the default window request and the scan that
// reads argv into RunSettings and WindowRequest.
#pragma once

// Sets WindowRequest to the default outer size and style (main, step 1).
void setDefaultWindowRequest();
// Scans argv into RunSettings and WindowRequest, echoing on standard output.
// When takenAsValue is given (argc entries), it marks with 1 the arguments
// that an option took as its value. True when -h or -? asked for the usage
// text: the scan stops at that argument.
bool scanOptions(int argc, char** argv, char* takenAsValue = nullptr);
