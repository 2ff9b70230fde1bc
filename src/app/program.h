// The program's top: the steps of main from the option scans to the exit
// status.
#pragma once

// main's whole body; the executable's main only forwards to it.
int programMain(int argc, char** argv);
