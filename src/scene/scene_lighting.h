// The light and the material that the set-up gives the scene, read also by
// the picture's expected values.
#pragma once

constexpr float kLightAmbient = 0.3f;
constexpr float kLightDiffuse = 0.8f;
constexpr float kLightSpecular = 1.0f;
// w = 0: a directional light, in eye coordinates.
constexpr float kLightPosition[4] = {1.0f, 1.0f, 1.0f, 0.0f};
constexpr float kMaterialSpecular = 1.0f;
constexpr float kMaterialShininess = 50.0f;
// OpenGL's default scene ambient light, which the set-up leaves as it is.
constexpr float kSceneAmbient = 0.2f;
// OpenGL's default emission, also left as it is.
constexpr float kMaterialEmission = 0.0f;
