// The run-time error numbers every command reports through SetRunTimeError,
// by name. The numbers are what programs written on the engine test for, so
// they never change; each module's numbers keep to its own range.
#pragma once

#include <cstdint>

namespace engine::errors {

// ---- core, arrays, files of the core (52-55, 104-117) ----
inline constexpr int32_t kArrayIndexOutOfRange = 52;
inline constexpr int32_t kArrayEmpty = 53;
inline constexpr int32_t kArrayTypeCannotBeSaved = 54;
inline constexpr int32_t kArrayNotOneDimensional = 55;
inline constexpr int32_t kArrayFileCannotBeCreated = 104;
inline constexpr int32_t kArrayFileCannotBeOpened = 105;
inline constexpr int32_t kFileNotExist = 105;  // the file commands' name for the same number
inline constexpr int32_t kFileExists = 106;
inline constexpr int32_t kArrayNotExist = 109;
// A command this system does not offer.
inline constexpr int32_t kCommandUnavailable = 116;
inline constexpr int32_t kFileInUse = 117;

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
// Every sound command while there is no audio device to play on.
inline constexpr int32_t kSoundDeviceUnavailable = 3002;
inline constexpr int32_t kSoundAlreadyExists = 3003;
inline constexpr int32_t kSoundNotExist = 3004;
inline constexpr int32_t kSoundVolumeIllegal = 3005;
inline constexpr int32_t kSoundFrequencyIllegal = 3006;
inline constexpr int32_t kSoundPanIllegal = 3007;
inline constexpr int32_t kSoundNotRecorded = 3008;  // saving a sound that holds no recording
// The core's number for a file that could not be written (SaveSound).
inline constexpr int32_t kSoundFileNotSaved = 104;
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
inline constexpr int32_t kMemblockNumberIllegal = 5101;
inline constexpr int32_t kMemblockExists = 5102;
inline constexpr int32_t kMemblockNotExist = 5103;
inline constexpr int32_t kMemblockNoMemory = 5104;
inline constexpr int32_t kMemblockRangeIllegal = 5105;
inline constexpr int32_t kMemblockSizeIllegal = 5106;
inline constexpr int32_t kMemblockByteIllegal = 5107;
inline constexpr int32_t kMemblockWordIllegal = 5108;

// ---- 3D objects (7001-7032) ----
inline constexpr int32_t kMeshNumberIllegal = 7001;
inline constexpr int32_t kMeshNotExist = 7003;
// The object file loader also reports the core's file numbers 105 (the file
// does not exist) and 106 (the file to save already exists).
inline constexpr int32_t kObjectFileMissing = 105;
inline constexpr int32_t kObjectFileExists = 106;
inline constexpr int32_t kObjectFileNotSaved = 104;  // nothing written: no folder, no room, no right
inline constexpr int32_t kMeshNotCreated = 7002;
inline constexpr int32_t kObjectLoadFailed = 7018;
inline constexpr int32_t kMeshTooLarge = 7029;
// Object module core: object, limb and effect numbers, the object table.
inline constexpr int32_t kObjectNumberIllegal = 7006;  // outside 1..22,000,000
inline constexpr int32_t kObjectExists = 7007;
inline constexpr int32_t kObjectNotExist = 7008;
inline constexpr int32_t kLimbNumberIllegal = 7021;  // above 22,000,000 or negative
inline constexpr int32_t kLimbNotExist = 7023;
inline constexpr int32_t kEffectNotAttached = 7703;    // a mesh refused the effect
inline constexpr int32_t kEffectNumberIllegal = 7721;  // outside 1..65535
inline constexpr int32_t kEffectNotExist = 7722;
inline constexpr int32_t kEffectExists = 7723;
inline constexpr int32_t kObjectTableNoMemory = 9706;  // object table or object manager lists
// Meshes by number and vertex data.
inline constexpr int32_t kLimbHasNoMesh = 7032;  // the limb has no main mesh to replace
// A texture stage past the last a mesh's stage records can have.
inline constexpr int32_t kTextureStageIllegal = 7004;
// Object loading, saving and limbs.
inline constexpr int32_t kLODLevelIllegal = 7019;    // a level-of-detail level other than 0 or 1
inline constexpr int32_t kLimbNumberNotNext = 7026;  // AddLimb: a limb number other than the next index
inline constexpr int32_t kLimbNotAdded = 7028;
inline constexpr int32_t kObjectSaveExtensionIllegal = 7030;  // objects are saved as .zmx only

// ---- terrain grids (7006-7017) ----
// The position and rotation commands of grids and particle emitters.
inline constexpr int32_t kPositionNumberIllegal = 7006;  // outside 1..22,000,000
inline constexpr int32_t kPositionRecordNotExist = 7008;
inline constexpr int32_t kMatrixExists = 7009;
inline constexpr int32_t kMatrixNumberIllegal = 7010;  // outside 1..22,000,000
inline constexpr int32_t kMatrixSizeIllegal = 7011;    // width or depth not above 0
inline constexpr int32_t kMatrixSegmentsIllegal = 7012;
inline constexpr int32_t kMatrixNotExist = 7013;
inline constexpr int32_t kMatrixBuildFailed = 7015;   // no memory, or buffers the device cannot hold
inline constexpr int32_t kMatrixTileIllegal = 7016;   // outside 1..cells across x cells down
inline constexpr int32_t kMatrixPointOutside = 7017;  // a point or tile position outside the grid

// ---- lightmapper (104) ----
// A lightmap page's file could not be written: the core's "file cannot be
// created".
inline constexpr int32_t kLightMapPageNotSaved = 104;

// ---- universe (104) ----
// A universe save that wrote neither file: the core's "file cannot be
// created".
inline constexpr int32_t kUniverseNotSaved = 104;

// ---- particles (7101-7105) ----
inline constexpr int32_t kParticlesExist = 7101;
inline constexpr int32_t kParticlesNotExist = 7102;
inline constexpr int32_t kParticlesNumberIllegal = 7104;  // outside 1..22,000,000
inline constexpr int32_t kParticlesNotCreated = 7105;     // no vertex buffer (or particle store) could be made

// ---- world (7151-7154) ----
// No level could be loaded: the archive is no .pk3, does not hold the level,
// or the level fails the loader's checks.
inline constexpr int32_t kBSPLevelNotLoaded = 7151;
inline constexpr int32_t kBSPCollisionSlotIllegal = 7154;  // a collision slot outside 1..24

// ---- cameras (7201-7205) ----
inline constexpr int32_t kCameraNumberIllegal = 7201;  // above 22,000,000 or negative
inline constexpr int32_t kCameraExists = 7202;
inline constexpr int32_t kCameraNotExist = 7203;
// camera targets: an image target or a stereoscopic pair that cannot be made
inline constexpr int32_t kCameraTargetFailed = 7204;
inline constexpr int32_t kCameraZeroReserved = 7205;  // camera 0 is neither made nor deleted

// ---- lights (7301-7305) ----
inline constexpr int32_t kLightNumberIllegal = 7301;  // above 22,000,000 or negative
inline constexpr int32_t kLightExists = 7302;
inline constexpr int32_t kLightNotExist = 7303;
inline constexpr int32_t kLightZeroReserved = 7305;  // light 0 is neither made nor deleted

// ---- animation keys (7602-7606) ----
// Appending animation sets to an object.
inline constexpr int32_t kAnimationAppendIllegal = 7602;  // no set to append to, or a frame past its end + 1
inline constexpr int32_t kAnimationAppendFailed = 7605;
inline constexpr int32_t kAnimationAppendOverlaps = 7606;  // a frame inside the existing set

// ---- shaders (7701-7708) ----
// Object textures, effects and shader slots: the vertex and pixel shader slots.
inline constexpr int32_t kShaderSlotIllegal = 7701;          // outside 0..30
inline constexpr int32_t kShaderElementCountIllegal = 7702;  // a declaration of fewer than 1 element
inline constexpr int32_t kShaderNotCreated = 7703;      // no memory, or the device refused the shader or declaration
inline constexpr int32_t kShaderElementIllegal = 7704;  // element index outside 1..count
inline constexpr int32_t kShaderUsageIllegal = 7705;    // usage above 13
inline constexpr int32_t kShaderAssemblyFailed = 7707;  // the file is missing or does not assemble
inline constexpr int32_t kShaderWithoutDeclaration = 7708;  // the slot has no declaration

// ---- effects (7721-7723) ----

// ---- vectors (7801-7802) ----
inline constexpr int32_t kVectorInvalid = 7801;  // wrong kind, missing vector, no memory
inline constexpr int32_t kMatrixInvalid = 7802;  // missing matrix of a matrix command, no memory

// ---- files (8001-8213) ----
inline constexpr int32_t kFileSearchEmpty = 8001;
inline constexpr int32_t kFileSearchEnded = 8002;
inline constexpr int32_t kDirectoryCannotEnter = 8003;
inline constexpr int32_t kFileCannotMake = 8021;
inline constexpr int32_t kFileCannotDelete = 8022;
inline constexpr int32_t kFileCannotRename = 8024;
inline constexpr int32_t kFileCannotMove = 8025;
inline constexpr int32_t kDirectoryCannotMake = 8101;
inline constexpr int32_t kDirectoryCannotDelete = 8102;
inline constexpr int32_t kExecuteFailed = 8103;
inline constexpr int32_t kFileCannotOpenToRead = 8201;
inline constexpr int32_t kFileCannotOpenToWrite = 8202;
inline constexpr int32_t kFileHandleOpen = 8203;
inline constexpr int32_t kFileHandleClosed = 8204;
inline constexpr int32_t kFileReadFailed = 8211;
inline constexpr int32_t kFileWriteFailed = 8212;
inline constexpr int32_t kFileHandleIllegal = 8213;

// ---- FTP (8301-8305) ----
inline constexpr int32_t kFtpConnectFailed = 8301;
inline constexpr int32_t kFtpChangeDirFailed = 8302;
inline constexpr int32_t kFtpUploadFailed = 8303;
inline constexpr int32_t kFtpRemoveFailed = 8304;
inline constexpr int32_t kFtpDownloadFailed = 8305;

// ---- multiplayer (8501-8518) ----
inline constexpr int32_t kNetConnectionInitFailed = 8501;
inline constexpr int32_t kNetAddressFailed = 8502;
inline constexpr int32_t kNetHostFailed = 8504;
inline constexpr int32_t kNetJoinFailed = 8505;
inline constexpr int32_t kNetMaxPlayersIllegal = 8507;
inline constexpr int32_t kNetPlayerNameMissing = 8508;
inline constexpr int32_t kNetSessionNameEmpty = 8509;
inline constexpr int32_t kNetConnectionNumberIllegal = 8510;
inline constexpr int32_t kNetSessionNumberIllegal = 8511;
inline constexpr int32_t kNetPlayerNumberIllegal = 8512;
inline constexpr int32_t kNetNoSession = 8513;
inline constexpr int32_t kNetPlayerNotExist = 8514;
inline constexpr int32_t kNetSessionAlreadySet = 8515;
inline constexpr int32_t kNetCreatePlayerFailed = 8516;
inline constexpr int32_t kNetDestroyPlayerFailed = 8517;
inline constexpr int32_t kNetSessionRefusedPlayer = 8518;

// ---- checklist (9001-9005) ----
inline constexpr int32_t kChecklistRowOutOfRange = 9001;
inline constexpr int32_t kChecklistRowNotFilled = 9002;
inline constexpr int32_t kChecklistHasNoTexts = 9003;
inline constexpr int32_t kChecklistHasNoValues = 9004;
inline constexpr int32_t kChecklistNotFilled = 9005;

// ---- user libraries (9701-9705) ----
// A library could not be loaded: dropped by LoadUserLibrary, never recorded
// there; recorded by the text commands and the dialogs and message boxes when
// the engine's own module they need (vantrel-fonts.so, vantrel-dialog.so)
// cannot be loaded.
inline constexpr int32_t kLibraryNotLoaded = 9701;
inline constexpr int32_t kLibrarySlotEmpty = 9702;
inline constexpr int32_t kLibrarySlotInUse = 9703;
inline constexpr int32_t kLibraryFunctionNotFound = 9704;
inline constexpr int32_t kLibrarySlotIllegal = 9705;

}  // namespace engine::errors
