#pragma once

#include "platform/platform.h"

// Waits for, dispatches and draws after messages until the run ends;
// returns the quit code, or -1.
int runMessageLoop();
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
