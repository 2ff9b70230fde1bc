/*
 * Defines the start-up records. Their start values are repeated in restoreProgramDefaults, so the
 * two sets must be kept equal.
 */
#include "state/program_state.h"

#include <string.h>

RunSettingsRecord RunSettings = {2.0, 32, 32, 0, 0, 0, 0, 0};
WindowRequestRecord WindowRequest = {0, 0, 0, nullptr};
char SystemMessageText[kSystemMessageTextSize] = "No error";

void restoreProgramDefaults() {
    RunSettings = {2.0, 32, 32, 0, 0, 0, 0, 0};
    WindowRequest = {0, 0, 0, nullptr};
    memset(SystemMessageText, 0, sizeof SystemMessageText);
    strcpy(SystemMessageText, "No error");
}
