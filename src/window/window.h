// The program's window, its pixel format and rendering context, the
// numbered failure report and the teardown.
#pragma once

// Registers the class, creates the window, device context, pixel format and
// rendering context, printing the start-up lines. False after a report.
bool openWindow();
// Prints "WIN32 ERROR in line <step>" with the system text of the last error.
void reportWin32Error(int step, const char* message);
void tearDown();
void releaseWindow();
