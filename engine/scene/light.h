// Light module: the engine's numbered fixed-function lights (directional,
// point and spot), the global ambient light and the fog. Light 0 is the
// default sun: it always exists and is neither made nor deleted by command.
// Numbers above 22,000,000 or negative fail with 7301, a missing light with
// 7303. Commands that change a light's geometry or colour send it to the
// device at once; the stored-only setters wait for the next one that does.
// Angles are in degrees.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::light {

inline constexpr int32_t kDirectionalLight = 1, kPointLight = 2, kSpotLight = 3;

// ---- Lights ---------------------------------------------------------------------
// A white point light at the origin with range 1000, enabled.
void MakeLight(int32_t light);
void DeleteLight(int32_t light);
int32_t LightExist(int32_t light);
void SetDirectionalLight(int32_t light, float x, float y, float z);
void SetPointLight(int32_t light, float x, float y, float z);
void SetSpotLight(int32_t light, float innerAngle, float outerAngle);
void SetLightRange(int32_t light, float range);
void PositionLight(int32_t light, float x, float y, float z);
void RotateLight(int32_t light, float x, float y, float z);
void PointLight(int32_t light, float x, float y, float z);
void ColorLight(int32_t light, uint32_t colour);
void ColorLight(int32_t light, int32_t red, int32_t green, int32_t blue);
void HideLight(int32_t light);
void ShowLight(int32_t light);
// Stored only; they check only that the light exists.
void SetLightSpecular(int32_t light, float alpha, float red, float green, float blue);
void SetLightAmbient(int32_t light, float alpha, float red, float green, float blue);
void SetLightFalloff(int32_t light, float value);
void SetLightAttenuation0(int32_t light, float value);
void SetLightAttenuation1(int32_t light, float value);
void SetLightAttenuation2(int32_t light, float value);
// Sends the stored light to the device.
void ApplyLight(int32_t light);
void SetLightPositionFromVector(int32_t light, int32_t vector);
void CopyLightPositionToVector(int32_t vector, int32_t light);
void SetLightRotationFromVector(int32_t light, int32_t vector);
void CopyLightDirectionToVector(int32_t vector, int32_t light);

// ---- Values -------------------------------------------------------------------
// The kind (kDirectionalLight, kPointLight, kSpotLight); -1 on failure.
int32_t LightType(int32_t light);
float LightPositionX(int32_t light);
float LightPositionY(int32_t light);
float LightPositionZ(int32_t light);
float LightDirectionX(int32_t light);
float LightDirectionY(int32_t light);
float LightDirectionZ(int32_t light);
int32_t LightVisible(int32_t light);
float LightRange(int32_t light);

// ---- Global render settings ---------------------------------------------------------
void SpecularOn();
void SpecularOff();
void NormalizeNormalsOn();
void NormalizeNormalsOff();
// The ambient colour scaled by the percentage.
void SetAmbientLight(int32_t percentage);
void ColorAmbientLight(uint32_t colour);
// Linear vertex fog with the stored colour and distances.
void FogOn();
void FogOff();
// Stores the colour and sends it.
void FogColor(int32_t red, int32_t green, int32_t blue);
// Sends the colour without storing it: the next FogOn restores the stored one.
void FogColor(uint32_t colour);
void FogDistance(int32_t end);
void FogDistance(int32_t start, int32_t end);

}  // namespace engine::light
