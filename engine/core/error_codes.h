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
// A command this system does not offer.
inline constexpr int32_t kCommandUnavailable = 116;

// ---- text (101) ----
// A string result could not be allocated.
inline constexpr int32_t kStringNotAllocated = 101;

// ---- sprites (300-321) ----
inline constexpr int32_t kSpriteNotMade = 300;  // an animated sprite could not be made
inline constexpr int32_t kSpriteNumberIllegal = 301;
inline constexpr int32_t kSpriteNotExist = 302;
inline constexpr int32_t kSpriteBacksaveIllegal = 303;
inline constexpr int32_t kSpriteTransparencyIllegal = 304;
inline constexpr int32_t kSpriteScaleIllegal = 311;
inline constexpr int32_t kSpriteSizeIllegal = 312;
inline constexpr int32_t kSpriteAlphaIllegal = 314;
inline constexpr int32_t kSpriteColourIllegal = 315;
inline constexpr int32_t kSpritePlayDelayIllegal = 316;
inline constexpr int32_t kSpriteVertexIllegal = 317;
inline constexpr int32_t kSpriteFramesAcrossIllegal = 318;
inline constexpr int32_t kSpriteFramesDownIllegal = 319;
inline constexpr int32_t kSpriteImageNumberIllegal = 320;
inline constexpr int32_t kSpriteAlreadyExists = 321;

// ---- images (500-507) ----
inline constexpr int32_t kImageGrabOrSaveFailed = 500;
inline constexpr int32_t kImageNumberIllegal = 501;
inline constexpr int32_t kImageNotExist = 502;
inline constexpr int32_t kImageGrabAreaIllegal = 504;
inline constexpr int32_t kImageNotLoaded = 506;
inline constexpr int32_t kImageLockFailed = 507;

// ---- bitmaps (1001-1003) ----
inline constexpr int32_t kBitmapNumberIllegal = 1001;
inline constexpr int32_t kBitmapNotExist = 1002;
inline constexpr int32_t kBitmapNotLoaded = 1003;

// ---- display set-up (1501-1514) ----
inline constexpr int32_t kDisplayResolutionIllegal = 1501;
inline constexpr int32_t kDisplayDepthIllegal = 1502;
inline constexpr int32_t kDisplayWindowedIllegal = 1503;
inline constexpr int32_t kDisplayMode16Unsupported = 1505;
inline constexpr int32_t kDisplayMode32Unsupported = 1507;
inline constexpr int32_t kDisplayVertexProcessingIllegal = 1508;
inline constexpr int32_t kDisplayLockableIllegal = 1509;
inline constexpr int32_t kDisplayNoDirect3D = 1510;
inline constexpr int32_t kDisplayDeviceInvalidCall = 1511;
inline constexpr int32_t kDisplayDeviceNotAvailable = 1512;
inline constexpr int32_t kDisplayDeviceOutOfVideoMemory = 1513;
inline constexpr int32_t kDisplayDepth24 = 1514;

// ---- animation (2001-2008) ----
inline constexpr int32_t kAnimationNumberIllegal = 2001;
inline constexpr int32_t kAnimationNotOpened = 2002;
inline constexpr int32_t kAnimationNotOpen = 2004;
inline constexpr int32_t kAnimationNotStarted = 2007;
inline constexpr int32_t kAnimationNoControl = 2008;

// ---- sound (3000-3021) ----
inline constexpr int32_t kSoundPositionIllegal = 3000;
inline constexpr int32_t kSoundNumberIllegal = 3001;
inline constexpr int32_t kSoundNotLoaded = 3002;
inline constexpr int32_t kSoundAlreadyExists = 3003;
inline constexpr int32_t kSoundNotExist = 3004;
inline constexpr int32_t kSoundVolumeIllegal = 3005;
inline constexpr int32_t kSoundFrequencyIllegal = 3006;
inline constexpr int32_t kSoundPanIllegal = 3007;
inline constexpr int32_t kSoundNotRecorded = 3008;  // saving a sound that holds no recording
inline constexpr int32_t kSoundCloneLost = 3021;

// ---- music (3501-3508) ----
inline constexpr int32_t kMusicNumberIllegal = 3501;
inline constexpr int32_t kMusicNotLoaded = 3502;
inline constexpr int32_t kMusicAlreadyExists = 3503;
inline constexpr int32_t kMusicNotExist = 3504;
inline constexpr int32_t kMusicSpeedIllegal = 3506;
inline constexpr int32_t kMusicTrackIllegal = 3508;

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
inline constexpr int32_t kChecklistRowOutOfRange = 9001;
inline constexpr int32_t kChecklistRowNotFilled = 9002;
inline constexpr int32_t kChecklistHasNoTexts = 9003;
inline constexpr int32_t kChecklistHasNoValues = 9004;
inline constexpr int32_t kChecklistNotFilled = 9005;

// ---- user libraries (9701-9705) ----
inline constexpr int32_t kLibraryNotLoaded = 9701;  // dropped, never recorded
inline constexpr int32_t kLibrarySlotEmpty = 9702;
inline constexpr int32_t kLibrarySlotInUse = 9703;
inline constexpr int32_t kLibraryFunctionNotFound = 9704;
inline constexpr int32_t kLibrarySlotIllegal = 9705;

}  // namespace engine::errors
