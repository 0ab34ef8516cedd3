// The run-time error numbers every command reports through SetRunTimeError,
// by name. The numbers are what programs written on the engine test for, so
// they never change; each module's numbers keep to its own range.
#pragma once

#include <cstdint>

namespace engine::errors {

// ---- core, arrays, files of the core (52-55, 104-117) ----
inline constexpr int32_t kArrayIndexOutOfRange = 52;
inline constexpr int32_t kArrayTypeCannotBeSaved = 54;
inline constexpr int32_t kArrayNotOneDimensional = 55;
inline constexpr int32_t kArrayFileCannotBeCreated = 104;
inline constexpr int32_t kArrayFileCannotBeOpened = 105;

// ---- text (101) ----

// ---- sprites (300-321) ----

// ---- images (500-507) ----

// ---- bitmaps (1001-1003) ----

// ---- display set-up (1501-1514) ----

// ---- animation (2001-2008) ----

// ---- sound (3000-3021) ----

// ---- music (3501-3508) ----

// ---- input and control devices (4101-4104) ----
inline constexpr int32_t kControlDeviceNotFound = 4001;
inline constexpr int32_t kNoForceFeedbackDevice = 4101;
inline constexpr int32_t kForceMagnitudeInvalid = 4102;
inline constexpr int32_t kForceDurationInvalid = 4103;
inline constexpr int32_t kForceAngleInvalid = 4104;

// ---- memory blocks (5101-5108) ----

// ---- 3D objects (7001-7032) ----

// ---- terrain grids (7006-7017) ----

// ---- particles (7101-7105) ----

// ---- world (7151-7154) ----

// ---- cameras (7201-7205) ----

// ---- lights (7301-7305) ----

// ---- animation keys (7602-7606) ----

// ---- shaders (7701-7708) ----

// ---- effects (7721-7723) ----

// ---- vectors (7801-7802) ----

// ---- files (8001-8213) ----

// ---- FTP (8301-8305) ----

// ---- multiplayer (8501-8518) ----

// ---- checklist (9001-9005) ----

// ---- user libraries (9701-9705) ----

}  // namespace engine::errors
