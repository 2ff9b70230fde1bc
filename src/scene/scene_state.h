// The scene's records: its GL resources, the animation's state and the
// status text, written by the scene's own calls.
#pragma once

#include "platform/platform.h"

struct SceneResourcesRecord {
    int needsSetup;
    GLuint sphereList;
    GLuint fontListBase;  // first of 257 list names; 256 hold glyphs
    GLUquadric* sphereQuadric;
};

struct AnimationStateRecord {
    float centerDepth;
    float ringAngle1;
    float ringAngle2;
    float ringAngle3;
    float huePhase;
};

constexpr int kStatusTextSize = 256;
constexpr int kStatusTextCapacity = 255;  // formatting bound, terminator included

extern SceneResourcesRecord SceneResources;
extern AnimationStateRecord AnimationState;
extern char StatusText[kStatusTextSize];

// The text the overlay draws from the next frame on; cut to
// kStatusTextCapacity - 1 characters.
void showStatusText(const char* text);

// Puts every record here back to its start value. Only tests call this.
void restoreSceneDefaults();
