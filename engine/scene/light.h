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

/// \addtogroup lights
/// Light 0 always exists: a white directional light shining along (0.1,
/// -0.7, 0.2); with the ambient light (25 percent of white) it lights every
/// object at full strength from above, so lights one makes add to it and
/// wash out:
/// HideLight(0) or ColorLight(0, ...) tones it down. Lights 1..22,000,000 are
/// made by MakeLight. Positions and ranges are world units, angles degrees,
/// colours 0xRRGGBB (alpha ignored). A number above 22,000,000 or negative
/// records LightNumberIllegal (7301), a missing light LightNotExist (7303);
/// a failed command changes nothing and a value command gives 0.
/// @{

/// Makes a light: a white point light at the origin with range 1000, on.
/// Any number of lights can be on; the device draws the 8 lowest-numbered
/// of them, and a light past those keeps its settings and draws once a
/// lower one goes off. Records LightZeroReserved (7305) for light 0, 7301,
/// and LightExists (7302) when the number is taken.
void MakeLight(int32_t light);
/// Switches the light off and deletes it. Records LightZeroReserved (7305)
/// for light 0, 7301 or 7303.
void DeleteLight(int32_t light);
/// 1 when the light exists, else 0 (light 0 always does); 7301 out of range.
int32_t LightExist(int32_t light);
/// Makes the light a white directional light shining along (x, y, z); what
/// the light was (colour, stored settings) is reset.
void SetDirectionalLight(int32_t light, float x, float y, float z);
/// Makes the light a white point light at (x, y, z), keeping its range;
/// what the light was (colour, stored settings) is reset.
void SetPointLight(int32_t light, float x, float y, float z);
/// Makes the light a white spot light at the origin shining down (0, -1, 0)
/// with its range kept: full brightness within the inner cone angle,
/// fading to nothing at the outer one (both whole cone angles in degrees).
/// Position it and point it after this.
void SetSpotLight(int32_t light, float innerAngle, float outerAngle);
/// Sets how far a point or spot light reaches, in world units (nothing is
/// lit beyond it); its light fades with distance, to half at a third of the
/// range.
void SetLightRange(int32_t light, float range);
/// Moves a point or spot light to (x, y, z).
void PositionLight(int32_t light, float x, float y, float z);
/// Points a directional or spot light along +z turned by the angles about
/// x, then y, then z in degrees.
void RotateLight(int32_t light, float x, float y, float z);
/// Points a directional or spot light from its position towards (x, y, z).
void PointLight(int32_t light, float x, float y, float z);
/// Sets the light's colour, 0xRRGGBB.
void ColorLight(int32_t light, uint32_t colour);
/// Sets the light's colour from red, green and blue, each 0..255 (only
/// the low 8 bits of each count: 256 is 0).
void ColorLight(int32_t light, int32_t red, int32_t green, int32_t blue);
/// Switches the light off; it stays as it is for ShowLight.
void HideLight(int32_t light);
/// Switches the light back on.
void ShowLight(int32_t light);
/// Stores the light's specular colour, each part 0.0..1.0; ApplyLight or
/// the next change of the light's place, direction, range or colour sends
/// it (SetDirectionalLight, SetPointLight and SetSpotLight reset it).
/// Records LightNotExist (7303) only.
void SetLightSpecular(int32_t light, float alpha, float red, float green, float blue);
/// Stores the light's ambient colour, each part 0.0..1.0 (sent as
/// SetLightSpecular's).
void SetLightAmbient(int32_t light, float alpha, float red, float green, float blue);
/// Stores how a spot light fades from its inner to its outer cone (1.0
/// even; sent as SetLightSpecular's).
void SetLightFalloff(int32_t light, float value);
/// Stores the constant part of the light's fading with distance (sent as
/// SetLightSpecular's; SetLightRange sets it to 1).
void SetLightAttenuation0(int32_t light, float value);
/// Stores the part of the light's fading that grows with distance (sent as
/// SetLightSpecular's).
void SetLightAttenuation1(int32_t light, float value);
/// Stores the part of the light's fading that grows with the square of the
/// distance (sent as SetLightSpecular's; SetLightRange sets it).
void SetLightAttenuation2(int32_t light, float value);
/// Sends the light as stored to the device (after the stored-only setters).
void ApplyLight(int32_t light);
/// Moves the light to the 3D vector's x, y and z. Records VectorInvalid
/// (7801) when the vector does not exist or is not a 3D vector; the light is
/// not moved then.
void SetLightPositionFromVector(int32_t light, int32_t vector);
/// Writes the light's position into the 3D vector (7801 when it is missing
/// or not a 3D vector).
void CopyLightPositionToVector(int32_t vector, int32_t light);
/// Turns the light by the 3D vector's x, y and z as angles (as RotateLight;
/// 7801 when missing or not a 3D vector; the light is not turned then).
void SetLightRotationFromVector(int32_t light, int32_t vector);
/// Writes the light's direction into the 3D vector (7801 when it is missing
/// or not a 3D vector).
void CopyLightDirectionToVector(int32_t vector, int32_t light);

/// The light's kind: 1 directional, 2 point, 3 spot; -1 when the number
/// fails.
int32_t LightType(int32_t light);
/// The light's position on one axis.
/// @{
float LightPositionX(int32_t light);
float LightPositionY(int32_t light);
float LightPositionZ(int32_t light);
/// @}
/// One part of the direction the light shines along.
/// @{
float LightDirectionX(int32_t light);
float LightDirectionY(int32_t light);
float LightDirectionZ(int32_t light);
/// @}
/// 1 while the light is on (not hidden), else 0.
int32_t LightVisible(int32_t light);
/// The range SetLightRange gave the light (1000 at start, light 0's too).
float LightRange(int32_t light);

/// Turns specular highlights on for every lit object.
void SpecularOn();
/// Turns specular highlights off.
void SpecularOff();
/// Makes the device renormalise normals after transforming them (for
/// scaled objects that look too dark or too bright).
void NormalizeNormalsOn();
/// Stops renormalising normals.
void NormalizeNormalsOff();
/// Sets the ambient light to the percentage (0..100; 25 at start) of the
/// ambient colour: each channel that share of the colour's, cut to a whole
/// number and kept to 0..255 (above 100 a full channel stays 255, below 0
/// every channel is 0).
void SetAmbientLight(int32_t percentage);
/// Sets the ambient colour, 0xRRGGBB (white at start), scaled by the
/// ambient percentage.
void ColorAmbientLight(uint32_t colour);
/// Turns fog on: linear fog in the stored colour (black at start) from the
/// fog start to the fog end distance (0 and 3000 at start).
void FogOn();
/// Turns fog off (off at start).
void FogOff();
/// Sets the fog colour from red, green and blue, each 0..255, and keeps it:
/// every later FogOn uses it.
void FogColor(int32_t red, int32_t green, int32_t blue);
/// Sets the fog colour 0xRRGGBB for now without keeping it: the next FogOn
/// puts back the colour FogColor (r, g, b) kept (black at start), so call
/// this form after FogOn, or use the (r, g, b) form.
void FogColor(uint32_t colour);
/// Sets the distance in world units where fog hides everything.
void FogDistance(int32_t end);
/// Sets the distances in world units where fog starts and where it hides
/// everything.
void FogDistance(int32_t start, int32_t end);

/// @}

}  // namespace engine::light
