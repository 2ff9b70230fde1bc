#include "state/program_state.h"

#include <string.h>

RunSettingsRecord RunSettings = {2.0, 32, 32, 0, 0, 0, 0, 0};
ClientSizeRecord ClientSize = {1240, 900};
WindowHandlesRecord WindowHandles = {nullptr, nullptr, nullptr};
SceneResourcesRecord SceneResources = {1, 0, 0, nullptr};
AnimationStateRecord AnimationState = {-3.0f, 0.0f, 0.0f, 0.0f, 0.0f};
EventFlagsRecord EventFlags = {0, 0};
BenchmarkCountersRecord BenchmarkCounters = {0.0, 0.0, 0.0, 0, 0};
WindowRequestRecord WindowRequest = {0, 0, 0, nullptr};
char StatusText[kStatusTextSize] = "";
char SystemMessageText[kSystemMessageTextSize] = "No error";

void restoreProgramDefaults() {
    RunSettings = {2.0, 32, 32, 0, 0, 0, 0, 0};
    ClientSize = {1240, 900};
    WindowHandles = {nullptr, nullptr, nullptr};
    SceneResources = {1, 0, 0, nullptr};
    AnimationState = {-3.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    EventFlags = {0, 0};
    BenchmarkCounters = {0.0, 0.0, 0.0, 0, 0};
    WindowRequest = {0, 0, 0, nullptr};
    memset(StatusText, 0, sizeof StatusText);
    memset(SystemMessageText, 0, sizeof SystemMessageText);
    strcpy(SystemMessageText, "No error");
}
