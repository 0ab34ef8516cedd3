/*
 * Keeps a table of numbered light records and mirrors them, with the ambient light and fog, onto
 * the Direct3D device. A command looks up its record through Checked or Existing, which record the
 * error on failure, then edits it; Send passes the whole light structure to the device. All of
 * this shares g_state, including a cached device pointer: while that is null, records and settings
 * still change but nothing is sent. SetupLights must therefore fetch the device before it makes
 * light 0. Around a device reset, RefreshD3D drops everything with mode 0 and rebuilds only the
 * defaults with mode 1.
 */
#include "engine/scene/light.h"

#include <algorithm>
#include <bit>

#include "engine/core/caller_numbers.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/numbered_table.h"
#include "engine/data/vectors.h"
#include "engine/data/vectors_module.h"
#include "engine/display/display_setup.h"
#include "engine/scene/light_internal.h"
#include "engine/scene/light_module.h"
#include "platform/gfxutil/maths.h"

namespace engine::light {

namespace gu = platform::gfxutil;
using gu::operator*;
using gu::operator+;
using gu::operator-;
using gfx::Vector3;

namespace {

// Degrees to radians, pi / 180: 180 degrees becomes about 3.14159.
constexpr float kRadians = 0.017453292f;
const Vector3 kSunDirection{0.1f, -0.7f, 0.2f};

LightState g_state;

// The unsigned cast folds both limits into one comparison: -1 turns into 4294967295 and fails,
// while 0 passes.
bool InRange(int32_t light) { return static_cast<uint32_t>(light) <= static_cast<uint32_t>(kMaxResourceNumber); }

// The record without the range check: 7303 when missing.
LightData* Existing(int32_t light, const char* where = __builtin_FUNCTION()) {
  auto found = g_state.lights.find(light);
  if (found != g_state.lights.end()) return found->second.get();
  // The default argument is evaluated at the call site, so the error carries the name of the
  // command that called, not of this helper.
  SetRunTimeError(errors::kLightNotExist, where);
  return nullptr;
}

// The common check: 7301 out of range, 7303 missing.
LightData* Checked(int32_t light, const char* where = __builtin_FUNCTION()) {
  if (!InRange(light)) {
    SetRunTimeError(errors::kLightNumberIllegal, where);
    return nullptr;
  }
  // The name is handed on explicitly; otherwise a missing light would be reported under this
  // helper's name.
  return Existing(light, where);
}

// Sends the complete structure each time, so values stored earlier without sending go out along
// with the current change.
void Send(int32_t light, const LightData& record) {
  if (g_state.device != nullptr) g_state.device->SetLight(static_cast<uint32_t>(light), &record.light);
}

// Any number of lights can be on; the device draws the lowest-numbered of
// them, as many as it has active lights.
void Enable(int32_t light, bool on) {
  // On or off is device state apart from the light's settings, so sending a changed record never
  // switches a hidden light back on.
  if (g_state.device != nullptr) g_state.device->LightEnable(static_cast<uint32_t>(light), on);
}

void SetState(uint32_t state, uint32_t value) {
  if (g_state.device != nullptr) g_state.device->SetRenderState(state, value);
}

float QuadraticAttenuation(float range) {
  // Chosen so that, with a constant part of 1, brightness is 1 / (1 + 1), a half, at a third of
  // the range, and 1 / (1 + 9), a tenth, at its end. A range of 1000 gives about 0.000009.
  float third = range / 3.0f;
  return 1.0f / (third * third);
}

void SendAmbient() {
  // Above 100 % a channel stays full and below 0 % it is dark: a channel
  // never spills into the next one.
  const double p = g_state.ambientPercentage;
  // The top byte is fixed at full alpha and each scaled channel gets its own byte. At the start 25
  // % of 255 is 63.75, cut to 63, so the device receives 0xFF3F3F3F.
  SetState(gfx::D3DRS_AMBIENT, 0xFF000000u | ScaledChannel(g_state.ambientRed, p) << 16 |
                                   ScaledChannel(g_state.ambientGreen, p) << 8 | ScaledChannel(g_state.ambientBlue, p));
}

void SendFogDistances() {
  // Render states take a 32-bit integer, but these two expect the bits of a float. A numeric
  // conversion would send the wrong value: 3000.0f has to go out as 0x453B8000.
  SetState(gfx::D3DRS_FOGSTART, std::bit_cast<uint32_t>(g_state.fogStart));
  SetState(gfx::D3DRS_FOGEND, std::bit_cast<uint32_t>(g_state.fogEnd));
}

// The new record behind MakeLight; light 0 is the sun.
void MakeLightRecord(int32_t light) {
  // The record must be in the table before the calls below, because they find it again by number.
  // An existing record under the same number is replaced.
  g_state.lights[light] = std::make_unique<LightData>();
  if (light > 0)
    SetPointLight(light, 0, 0, 0);
  else
    SetDirectionalLight(0, kSunDirection.x, kSunDirection.y, kSunDirection.z);
  // Comes after the settings were sent, so the device already has this light's values when it goes
  // on.
  Enable(light, true);
}

void SetupLights() {
  // Has to come first: sends are skipped while the device pointer is null, so light 0 and the
  // ambient light would otherwise never reach the device.
  g_state.device = display::GetDirect3DDevice();
  g_state.fogStart = 0.0f;
  g_state.fogEnd = 3000.0f;
  g_state.ambientPercentage = 25;
  g_state.ambientRed = g_state.ambientGreen = g_state.ambientBlue = 255;
  g_state.fogRed = g_state.fogGreen = g_state.fogBlue = 0;
  MakeLightRecord(0);
  SendAmbient();
  SetState(gfx::D3DRS_FOGENABLE, 0);
}

// Lights enabled on the device stay so: the device is being reset or
// destroyed.
void FreeAllLights() {
  // Lights made by command are lost here; a later SetupLights makes only light 0 again.
  g_state.lights.clear();
  g_state.device = nullptr;
}

Vector3 RotatedDirection(float x, float y, float z) {
  // Multiplies in the order x, y, z, so the turn about x applies first. With all angles 0 the
  // direction stays (0, 0, 1).
  gfx::Matrix rotation =
      gu::MatrixRotationX(x * kRadians) * gu::MatrixRotationY(y * kRadians) * gu::MatrixRotationZ(z * kRadians);
  return gu::Vec3TransformNormal({0, 0, 1}, rotation);
}

// Shared body of the value queries: checks the number, then reads one field, or returns the given
// fallback after the error is recorded. Callers spell out T because it can't be deduced from a
// lambda that still has to convert to a function pointer.
template <typename T>
T Value(int32_t light, T failed, T (*read)(const LightData&), const char* where = __builtin_FUNCTION()) {
  const LightData* record = Checked(light, where);
  return record != nullptr ? read(*record) : failed;
}

}  // namespace

LightState& State() { return g_state; }

// ---- Module entries ----------------------------------------------------------------
void Constructor(LibraryHandle) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  SetupLights();
}
void Destructor() {
  FreeAllLights();
  g_state.device = nullptr;
}
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) {
  g_state.core = core;
  // Keeps the shared flag in step with the device, where SetupLights switches fog off.
  if (core != nullptr) core->fogOn = 0;
}
// Mode 0 lets go of the device and the records, mode 1 sets up again, and other modes do nothing.
// The core pointer survives mode 0, so mode 1 can pass it in again and clear its fog flag.
void RefreshD3D(int32_t mode) {
  if (mode == 0) FreeAllLights();
  if (mode == 1) {
    SetupLights();
    PassCoreData(g_state.core);
  }
}

// ---- Lights ---------------------------------------------------------------------
void MakeLight(int32_t light) {
  // Tested before the table lookup, so light 0 reports that it is reserved and not that it exists.
  if (light == 0) return SetRunTimeError(errors::kLightZeroReserved);
  if (!InRange(light)) return SetRunTimeError(errors::kLightNumberIllegal);
  if (g_state.lights.contains(light)) return SetRunTimeError(errors::kLightExists);
  MakeLightRecord(light);
}

void DeleteLight(int32_t light) {
  if (light == 0) return SetRunTimeError(errors::kLightZeroReserved);
  if (Checked(light) == nullptr) return;
  // Erasing the record doesn't touch the device, so the light must be switched off first or it
  // would go on shining without a record.
  Enable(light, false);
  g_state.lights.erase(light);
}

int32_t LightExist(int32_t light) {
  // A missing light is a normal answer of 0 here, so only the range is checked; Checked would
  // record an error for it.
  if (!InRange(light)) {
    SetRunTimeError(errors::kLightNumberIllegal);
    return 0;
  }
  return g_state.lights.contains(light) ? 1 : 0;
}

void SetDirectionalLight(int32_t light, float x, float y, float z) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  record->kind = kDirectionalLight;
  // Wipes colour, position and the stored-only settings. The record's own range and visible fields
  // lie outside this structure and survive.
  record->light = {};
  record->light.type = gfx::D3DLIGHT_DIRECTIONAL;
  record->light.diffuse = {1, 1, 1, 0};
  record->light.direction = {x, y, z};
  // Only the device structure gets this range. The record keeps its own, which returns if the
  // light is made a point or spot light later.
  record->light.range = kDirectionalRange;
  record->light.attenuation0 = 1.0f;
  Send(light, *record);
}

void SetPointLight(int32_t light, float x, float y, float z) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  record->kind = kPointLight;
  record->light = {};
  record->light.type = gfx::D3DLIGHT_POINT;
  record->light.diffuse = {1, 1, 1, 0};
  record->light.specular = {1, 1, 1, 1};
  record->light.position = {x, y, z};
  // The range comes from the record, so one set with SetLightRange survives a change of kind, and
  // the attenuation below is worked out from it again.
  record->light.range = record->range;
  record->light.attenuation0 = 1.0f;
  record->light.attenuation2 = QuadraticAttenuation(record->range);
  Send(light, *record);
}

void SetSpotLight(int32_t light, float innerAngle, float outerAngle) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  record->kind = kSpotLight;
  record->light = {};
  record->light.type = gfx::D3DLIGHT_SPOT;
  record->light.diffuse = {1, 1, 1, 0};
  record->light.specular = {1, 1, 1, 1};
  record->light.direction = {0, -1, 0};
  record->light.range = record->range;
  record->light.falloff = 1.0f;
  // The other two attenuation parts stay 0 after the reset, so a new spot light doesn't fade with
  // distance until SetLightRange or the attenuation setters change that.
  record->light.attenuation0 = 1.0f;
  record->light.theta = innerAngle * kRadians;
  record->light.phi = outerAngle * kRadians;
  Send(light, *record);
}

void SetLightRange(int32_t light, float range) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  // Both copies change together: the structure's is what the device uses, the record's is what
  // LightRange reports and a change of kind restores. The attenuation lines overwrite values set
  // by hand, except for the linear part.
  record->range = record->light.range = range;
  record->light.attenuation0 = 1.0f;
  record->light.attenuation2 = QuadraticAttenuation(range);
  Send(light, *record);
}

void PositionLight(int32_t light, float x, float y, float z) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  record->light.position = {x, y, z};
  Send(light, *record);
}

// The angles are absolute: each call starts from +z again, so turning twice by the same angles
// leaves the light where the first call put it.
void RotateLight(int32_t light, float x, float y, float z) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  record->light.direction = RotatedDirection(x, y, z);
  Send(light, *record);
}

void PointLight(int32_t light, float x, float y, float z) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  // Target minus position, scaled to length 1: a light at (0, 10, 0) aimed at the origin gets (0,
  // -1, 0). The direction is worked out once, so moving the light afterwards doesn't keep it aimed
  // at the target.
  record->light.direction = gu::Vec3Normalize(operator-(Vector3{x, y, z}, record->light.position));
  Send(light, *record);
}

void ColorLight(int32_t light, uint32_t colour) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  // Maps each byte to 0.0..1.0: 0xFF8000 gives red 1.0, green about 0.502 and blue 0. The diffuse
  // alpha is left as it was.
  record->light.diffuse.r = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  record->light.diffuse.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  record->light.diffuse.b = static_cast<float>(colour & 0xFF) / 255.0f;
  Send(light, *record);
}

void ColorLight(int32_t light, int32_t red, int32_t green, int32_t blue) {
  ColorLight(light, PackRgb(red, green, blue));
}

void HideLight(int32_t light) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  Enable(light, false);
  // Recorded for LightVisible only. The rest of the record is untouched, so changes made while the
  // light is hidden show once ShowLight runs.
  record->visible = 0;
}

void ShowLight(int32_t light) {
  LightData* record = Checked(light);
  if (record == nullptr) return;
  Enable(light, true);
  record->visible = 1;
}

void SetLightSpecular(int32_t light, float alpha, float red, float green, float blue) {
  // Alpha comes first in the parameters but last in the structure. This setter and the five after
  // it use Existing, so an out-of-range number reports a missing light, and they don't send, so
  // several can be combined before one ApplyLight.
  if (LightData* record = Existing(light)) record->light.specular = {red, green, blue, alpha};
}
void SetLightAmbient(int32_t light, float alpha, float red, float green, float blue) {
  if (LightData* record = Existing(light)) record->light.ambient = {red, green, blue, alpha};
}
void SetLightFalloff(int32_t light, float value) {
  if (LightData* record = Existing(light)) record->light.falloff = value;
}
void SetLightAttenuation0(int32_t light, float value) {
  if (LightData* record = Existing(light)) record->light.attenuation0 = value;
}
void SetLightAttenuation1(int32_t light, float value) {
  if (LightData* record = Existing(light)) record->light.attenuation1 = value;
}
void SetLightAttenuation2(int32_t light, float value) {
  if (LightData* record = Existing(light)) record->light.attenuation2 = value;
}

void ApplyLight(int32_t light) {
  if (LightData* record = Checked(light)) Send(light, *record);
}

void SetLightPositionFromVector(int32_t light, int32_t vector) {
  Vector3 v;
  // The light is checked first, so when both numbers are bad the light's error is recorded and the
  // vector isn't read.
  if (Checked(light) == nullptr || !vectors::ReadVector3(vector, &v)) return;
  PositionLight(light, v.x, v.y, v.z);
}
void CopyLightPositionToVector(int32_t vector, int32_t light) {
  LightData* record = Checked(light);
  // Both checks come before the write, so a failure on either side leaves the vector unchanged.
  if (record == nullptr || !vectors::CheckVectorExists(vector)) return;
  const Vector3& p = record->light.position;
  vectors::SetVector3(vector, p.x, p.y, p.z);
}
void SetLightRotationFromVector(int32_t light, int32_t vector) {
  Vector3 v;
  if (Checked(light) == nullptr || !vectors::ReadVector3(vector, &v)) return;
  RotateLight(light, v.x, v.y, v.z);
}
void CopyLightDirectionToVector(int32_t vector, int32_t light) {
  LightData* record = Checked(light);
  if (record == nullptr || !vectors::CheckVectorExists(vector)) return;
  const Vector3& d = record->light.direction;
  vectors::SetVector3(vector, d.x, d.y, d.z);
}

// ---- Values -------------------------------------------------------------------
int32_t LightType(int32_t light) {
  // Falls back to -1, which can't be mistaken for a kind, as those start at 1.
  return Value<int32_t>(light, -1, [](const LightData& l) { return l.kind; });
}
float LightPositionX(int32_t light) {
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.light.position.x; });
}
float LightPositionY(int32_t light) {
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.light.position.y; });
}
float LightPositionZ(int32_t light) {
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.light.position.z; });
}
float LightDirectionX(int32_t light) {
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.light.direction.x; });
}
float LightDirectionY(int32_t light) {
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.light.direction.y; });
}
float LightDirectionZ(int32_t light) {
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.light.direction.z; });
}
int32_t LightVisible(int32_t light) {
  return Value<int32_t>(light, 0, [](const LightData& l) { return l.visible == 1 ? 1 : 0; });
}
float LightRange(int32_t light) {
  // Reads the record's own range and not the device structure's, so a directional light reports
  // its stored range instead of kDirectionalRange.
  return Value<float>(light, 0.0f, [](const LightData& l) { return l.range; });
}

// ---- Global render settings ---------------------------------------------------------
void SpecularOn() { SetState(gfx::D3DRS_SPECULARENABLE, 1); }
void SpecularOff() { SetState(gfx::D3DRS_SPECULARENABLE, 0); }
void NormalizeNormalsOn() { SetState(gfx::D3DRS_NORMALIZENORMALS, 1); }
void NormalizeNormalsOff() { SetState(gfx::D3DRS_NORMALIZENORMALS, 0); }

void SetAmbientLight(int32_t percentage) {
  g_state.ambientPercentage = percentage;
  SendAmbient();
}

void ColorAmbientLight(uint32_t colour) {
  g_state.ambientRed = static_cast<int32_t>((colour >> 16) & 0xFF);
  g_state.ambientGreen = static_cast<int32_t>((colour >> 8) & 0xFF);
  g_state.ambientBlue = static_cast<int32_t>(colour & 0xFF);
  SendAmbient();
}

void FogOn() {
  // The shared flag is set even without a device; only the render states are skipped then.
  if (g_state.core != nullptr) g_state.core->fogOn = 1;
  SetState(gfx::D3DRS_FOGENABLE, 1);
  // Sends the kept colour again, which replaces one set through the single-value FogColor.
  SetState(gfx::D3DRS_FOGCOLOR, PackRgb(g_state.fogRed, g_state.fogGreen, g_state.fogBlue));
  SetState(gfx::D3DRS_FOGVERTEXMODE, gfx::D3DFOG_LINEAR);
  SendFogDistances();
}

void FogOff() {
  if (g_state.core != nullptr) g_state.core->fogOn = 0;
  SetState(gfx::D3DRS_FOGENABLE, 0);
}

void FogColor(int32_t red, int32_t green, int32_t blue) {
  g_state.fogRed = red;
  g_state.fogGreen = green;
  g_state.fogBlue = blue;
  SetState(gfx::D3DRS_FOGCOLOR, PackRgb(red, green, blue));
}

void FogColor(uint32_t colour) { SetState(gfx::D3DRS_FOGCOLOR, colour); }

void FogDistance(int32_t end) {
  // The start distance keeps its last value, and both are sent together.
  g_state.fogEnd = static_cast<float>(end);
  SendFogDistances();
}

void FogDistance(int32_t start, int32_t end) {
  g_state.fogStart = static_cast<float>(start);
  g_state.fogEnd = static_cast<float>(end);
  // Sent whether or not fog is on; FogOn sends the kept distances again.
  SendFogDistances();
}

}  // namespace engine::light
