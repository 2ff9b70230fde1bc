/*
 * Defines the scene's shared records. Their start values stand both here and in
 * restoreSceneDefaults, so a changed default must be changed in both places.
 */
#include "scene/scene_state.h"

#include <stdio.h>
#include <string.h>

SceneResourcesRecord SceneResources = {1, 0, 0, nullptr};
AnimationStateRecord AnimationState = {-3.0f, 0.0f, 0.0f, 0.0f, 0.0f};
char StatusText[kStatusTextSize] = "";

void showStatusText(const char* text) {
    snprintf(StatusText, kStatusTextCapacity, "%s", text);
}

void restoreSceneDefaults() {
    SceneResources = {1, 0, 0, nullptr};
    AnimationState = {-3.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    memset(StatusText, 0, sizeof StatusText);
}
