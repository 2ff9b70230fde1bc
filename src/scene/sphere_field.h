#pragma once

// The centre sphere and the three rings, from the current AnimationState.
void drawSphereField();
// Twenty spheres turned by angle at the given depth; pops the matrix that
// the caller pushed right before the call.
void drawSphereRing(float angle, float depth);
// Current colour and front ambient/diffuse material for a hue phase in 0..1.
void applyHueColor(double phase);
// One sphere at the current origin, from the display list or gluSphere.
void drawSphere();
