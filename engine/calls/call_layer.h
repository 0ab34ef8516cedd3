// The engine's public call layer: the one header an application (the screen
// saver) includes. One entry per command; where the body lives in a module,
// the entry is a thin forwarder to it (or the module's function itself,
// brought in by a using-declaration).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/arrays.h"
#include "engine/core/data_statements.h"
#include "engine/core/maths.h"
#include "engine/core/operators.h"
#include "engine/core/print_surface.h"
#include "engine/core/run_time.h"
#include "engine/core/startup.h"
#include "engine/core/sync.h"
#include "engine/core/window.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/input/control_device.h"
#include "engine/input/input.h"
#include "engine/net/ftp.h"
#include "engine/net/multiplayer.h"
#include "engine/scene/auto_collision.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/camera.h"
#include "engine/scene/light.h"
#include "engine/scene/object_animation.h"
#include "engine/scene/object_appearance.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_limbs.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_meshes.h"
#include "engine/scene/object_picking.h"
#include "engine/scene/object_shadows.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/system/system.h"
#include "engine/world/level/world.h"
#include "engine/world/particles/particles.h"
#include "engine/world/terrain/matrix.h"
#include "platform/dialog/dialog.h"
#include "platform/registry/registry.h"

namespace engine {

// ---- Start-up (core) ----------------------------------------------------------
// GetCoreData, InitialiseCoreData, SetCommandLine, SetErrorHandler: startup.h.
// OpenDisplayWindow, PumpMessages: window.h.

// ---- Print surface (core) -------------------------------------------------------
// PrintClear, SetPrintCursor, PrintInteger, PrintFloat, PrintText,
// PrintNewLine, the no-break forms and InputString: print_surface.h.

// ---- Maths, random, timer, waits and strings (core) ---------------------------
// maths.h: GetCosine .. GetExponential, GetIntegerPart, CurveValue, WrapAngle,
// NewXValue, NewYValue, NewZValue, CurveAngle, Randomize, GetRandom, GetTimer,
// WaitMilliseconds, WaitForKey, WaitForMouse, GetInkey, GetCommandLineString,
// GetDateString, GetTimeString, FreeString, ReturnTrue.

// ---- Window, sync and frame (core) ----------------------------------------------
// CheckRunning, PumpAndRender: window.h. Sync, EnableManualSync,
// EnableAutoSync, SetSyncRate and the other sync switches: sync.h.

// ---- Run time of compiled programs (core) --------------------------------------
// arrays.h: DimArray, ReDimArray, DimOrReDimArray, the list operations,
// SaveArray, LoadArray, GetTypeFieldCodes and SetTypeDescriptor.
// data_statements.h: SetDataRange, RestoreData, RestoreDataTo and the DATA
// readers. operators.h: the operators and casts of every value type.
// run_time.h: ShowEarlyExitError, SetPumpSleep, the memory helpers and
// GetCoreText.

// ---- Window and display (display set-up module) --------------------------------
using display::GetDisplayHeight;
using display::GetDisplayWidth;
using display::HideDisplayWindow;
using display::MaximiseDisplayWindow;
using display::GetDesktopRootWindow;
using display::SetExternalDisplayWindow;
using display::SetWindowLayout;
using display::ShowDisplayWindow;

// ---- Basic 2D ------------------------------------------------------------------
using basic2d::ClearScreen;
using basic2d::DrawDot;
using basic2d::MakeColour;
using basic2d::SetInk;

// ---- Input module ----------------------------------------------------------------
using input::GetMouseMoveX;
using input::GetMouseMoveY;
using input::GetScanCode;
using input::HideMouse;
using input::IsEscapeKeyPressed;
using input::IsSpaceKeyPressed;
// The control device and force feedback: control_device.h.

// ---- System module ---------------------------------------------------------------
using system::DisableEscapeKey;

// ==== 3D objects, cameras and lights (the scene's object, camera and light modules) ====
// ---- Primitive objects and effect numbers (objects.h) ----------------------------
using objects::DeleteEffectNumber;
using objects::LoadEffectNumber;
using objects::LoadObjectEffect;
using objects::MakeEmptyObjectMesh;
using objects::MakeObjectBox;
using objects::MakeObjectCone;
using objects::MakeObjectCylinder;
using objects::MakeObjectFromLimb;
using objects::MakeObjectFromMesh;
using objects::MakeObjectPlane;
using objects::MakeObjectPyramid;
using objects::MakeObjectSphere;
using objects::MakeObjectTriangle;

// ---- Objects: loading, saving, deleting, cloning (object_loading.h) ------------------
using objects::AddLODToObject;
using objects::AddObjectDeleteCallback;
using objects::CloneObject;
using objects::DeleteObject;
using objects::DeleteObjectRange;
using objects::InstanceObject;
using objects::LoadObject;
using objects::SaveObject;

// ---- Appearance (object_appearance.h) ------------------------------------------------
using objects::ClearObjectDepthBias;
using objects::DisableObjectDepthTest;
using objects::DisableObjectDepthWrite;
using objects::EnableObjectDepthTest;
using objects::EnableObjectDepthWrite;
using objects::HideObject;
using objects::LockObjectToScreen;
using objects::SetObjectAlwaysVisible;
using objects::SetObjectAmbient;
using objects::SetObjectColour;
using objects::SetObjectCullMode;
using objects::SetObjectDepthBias;
using objects::SetObjectFilter;
using objects::SetObjectFog;
using objects::SetObjectFOV;
using objects::SetObjectGhostMode;
using objects::SetObjectGhostOff;
using objects::SetObjectGhostOn;
using objects::SetObjectIntensity;
using objects::SetObjectLighting;
using objects::SetObjectMaterialAmbient;
using objects::SetObjectMaterialDiffuse;
using objects::SetObjectMaterialEmissive;
using objects::SetObjectMaterialPower;
using objects::SetObjectMaterialSpecular;
using objects::SetObjectOverlayOff;
using objects::SetObjectOverlayOn;
using objects::SetObjectRenderFlags;
using objects::SetObjectRotationXYZ;
using objects::SetObjectRotationZYX;
using objects::SetObjectStageFilter;
using objects::SetObjectTransparency;
using objects::SetObjectWireframe;
using objects::ShowObject;
using objects::UnlockObjectFromScreen;

// ---- Animation (object_animation.h) --------------------------------------------------
using objects::AppendObjectAnimationFile;
using objects::LoopObject;
using objects::LoopObjectFrom;
using objects::LoopObjectRange;
using objects::ObjectFrame;
using objects::ObjectInterpolation;
using objects::ObjectLooping;
using objects::ObjectPlaying;
using objects::ObjectSpeed;
using objects::PlayObject;
using objects::PlayObjectFrom;
using objects::PlayObjectRange;
using objects::SetObjectFrame;
using objects::SetObjectFrameMode;
using objects::SetObjectInterpolation;
using objects::SetObjectSpeed;
using objects::StopObject;
using objects::TotalObjectFrames;

// ---- Matrices, buffers and the screen quad (object_matrices.h) -----------------------
using objects::CalculateObjectBoundsCommand;
using objects::CameraLookVector;
using objects::CameraPositionVector;
using objects::CameraRightVector;
using objects::CameraUpVector;
using objects::CameraViewMatrix;
using objects::CopyObjectOrientation;
using objects::DrawScreenQuad;
using objects::FixObjectPivot;
using objects::GetLimbWorldMatrix;
using objects::GetObjectDataChecked;
using objects::GetObjectWorldMatrixPointer;
using objects::GlueObjectToLimb;
using objects::GlueObjectToLimbMode;
using objects::SetObjectBufferMode;
using objects::SetObjectMeshMipBias;
using objects::SetObjectMipBias;
using objects::SetObjectToCameraOrientation;
using objects::SetObjectUpdateOff;
using objects::SetObjectUpdateOn;
using objects::SetObjectWorldMatrix;
using objects::SetScreenEffect;
using objects::TextureScreen;
using objects::UnglueObject;

// ---- Textures, effects and shaders (object_textures.h) -------------------------------
using objects::ClearObjectPixelShader;
using objects::ClearObjectShaders;
using objects::ConvertObjectFVF;
using objects::DeletePixelShader;
using objects::DeleteVertexShader;
using objects::EffectExist;
using objects::ListEffectErrors;
using objects::ListEffectParameters;
using objects::LoadPixelShader;
using objects::LoadVertexShader;
using objects::MakeVertexShaderDeclaration;
using objects::PixelShaderExist;
using objects::RecalculateObjectNormals;
using objects::ScaleObjectTexture;
using objects::ScaleObjectTextureStage;
using objects::ScrollObjectTexture;
using objects::SetEffectBool;
using objects::SetEffectFloat;
using objects::SetEffectInt;
using objects::SetEffectMatrix;
using objects::SetEffectTechnique;
using objects::SetEffectTransposeFlag;
using objects::SetEffectVector;
using objects::SetLimbEffect;
using objects::SetObjectAdditiveMap;
using objects::SetObjectAddressing;
using objects::SetObjectAlpha;
using objects::SetObjectBlendMap;
using objects::SetObjectBlendMapStage1;
using objects::SetObjectBumpMapping;
using objects::SetObjectCartoonShading;
using objects::SetObjectCubeMap;
using objects::SetObjectEffect;
using objects::SetObjectLightMap;
using objects::SetObjectPixelShader;
using objects::SetObjectRainbowShading;
using objects::SetObjectShaderTexture;
using objects::SetObjectSphereMap;
using objects::SetObjectStageAddressing;
using objects::SetObjectVertexShader;
using objects::SetVertexShaderElement;
using objects::SetVertexShaderMatrix;
using objects::SetVertexShaderVector;
using objects::SmoothObjectNormals;
using objects::TextureObject;
using objects::TextureObjectStage;
using objects::VertexShaderExist;

// ---- Shadows and reflections (object_shadows.h) --------------------------------------
using objects::ClearObjectStencil;
using objects::SetObjectReflection;
using objects::SetObjectShadow;
using objects::SetObjectShadowOn;
using objects::SetReflectionColour;
using objects::SetShadowClipping;
using objects::SetShadowColour;
using objects::SetShadowLight;
using objects::SetShadowRenderingOff;
using objects::SetShadowRenderingOn;
using objects::SetShadowSteps;

// ---- Universe, CSG, lightmapper and collision settings (object_matrices.h) -----------
using objects::AddDynamicObjectCommand;
using objects::AddLimbToUniverseCommand;
using objects::AddObjectToUniverseCommand;
using objects::AddStaticCollisionBoxCommand;
using objects::AddUniverseDecalCommand;
using objects::BuildLightMapsCommand;
using objects::BuildUniverseCommand;
using objects::ClearLightMapLightsCommand;
using objects::CollectUniverseMeshesCommand;
using objects::DeleteObjectCollisionBoxCommand;
using objects::IntersectObjectChecked;
using objects::LightMapLightCommand;
using objects::LightMapLimbCommand;
using objects::LightMapObjectCommand;
using objects::LightMapUniverseCommand;
using objects::LoadUniverseCommand;
using objects::MakeObjectCollisionBoxCommand;
using objects::MakeUniverseDecalsCommand;
using objects::PerformObjectCSG;
using objects::PerformObjectCSGBoxCut;
using objects::PerformObjectCSGClip;
using objects::PerformObjectCSGDifference;
using objects::PerformObjectCSGUnion;
using objects::RemoveDynamicObjectCommand;
using objects::SaveUniverseCommand;
using objects::SetAutomaticCameraCollisionCommand;
using objects::SetAutomaticObjectCollisionCommand;
using objects::SetObjectCollisionOffCommand;
using objects::SetObjectCollisionOnCommand;
using objects::SetObjectCollisionToBoxesCommand;
using objects::SetObjectCollisionToPolygonsCommand;
using objects::SetObjectCollisionToSpheresCommand;
using objects::SetObjectRadiusCommand;
using objects::SetUniverseDebugOff;
using objects::SetUniverseDebugOn;
using objects::SetUniverseShadowLightCommand;
using objects::SetUniverseSpareFlagOff;
using objects::SetUniverseSpareFlagOn;
using objects::UniverseNoOperationCommand;
using objects::UniverseRayCastCommand;
using objects::UniverseSlideCommand;

// ---- Limbs (object_limbs.h) ----------------------------------------------------------
using objects::AddLimb;
using objects::HideLimb;
using objects::HideObjectBounds;
using objects::LinkLimb;
using objects::ListObjectLimbs;
using objects::OffsetLimb;
using objects::RecalculateLimbNormals;
using objects::RemoveLimb;
using objects::RotateLimb;
using objects::RotateLimbMode;
using objects::ScaleLimb;
using objects::ScaleLimbMode;
using objects::ScaleLimbTexture;
using objects::ScrollLimbTexture;
using objects::SetLimbColour;
using objects::ShowLimb;
using objects::ShowLimbBounds;
using objects::ShowObjectBounds;
using objects::ShowObjectBoundsMode;
using objects::SmoothLimbNormals;
using objects::TextureLimb;
using objects::TextureLimbStage;

// ---- Meshes and vertex data (object_meshes.h) ----------------------------------------
using objects::AddMeshToVertexData;
using objects::ChangeLimbMesh;
using objects::DeleteMesh;
using objects::DeleteMeshFromVertexData;
using objects::FlagObjectVerticesChanged;
using objects::GetObjectMeshBuffers;
using objects::IndexData;
using objects::LoadMesh;
using objects::LockLimbVertexData;
using objects::LockLimbVertexDataDefault;
using objects::LockMeshVertexData;
using objects::MakeBlockMesh;
using objects::MakeMeshFromObjectNumber;
using objects::MeshExist;
using objects::ObjectBoxInsideMesh;
using objects::ReduceMeshNumber;
using objects::SaveMesh;
using objects::SetIndexData;
using objects::SetVertexDataDiffuse;
using objects::SetVertexDataNormal;
using objects::SetVertexDataPosition;
using objects::SetVertexDataSize;
using objects::SetVertexDataStageUV;
using objects::SetVertexDataUV;
using objects::UnlockVertexData;
using objects::VertexDataDiffuse;
using objects::VertexDataIndexCount;
using objects::VertexDataNormalX;
using objects::VertexDataNormalY;
using objects::VertexDataNormalZ;
using objects::VertexDataPositionX;
using objects::VertexDataPositionY;
using objects::VertexDataPositionZ;
using objects::VertexDataStageU;
using objects::VertexDataStageV;
using objects::VertexDataU;
using objects::VertexDataV;
using objects::VertexDataVertexCount;

// ---- Queries: picking, sizes, screen, collision results, limbs (object_picking.h) ----
using objects::CollisionCentreOffsetXCommand;
using objects::CollisionCentreOffsetYCommand;
using objects::CollisionCentreOffsetZCommand;
using objects::CollisionPushXCommand;
using objects::CollisionPushYCommand;
using objects::CollisionPushZCommand;
using objects::CollisionResultXCommand;
using objects::CollisionResultYCommand;
using objects::CollisionResultZCommand;
using objects::LimbAngleX;
using objects::LimbAngleY;
using objects::LimbAngleZ;
using objects::LimbCheck;
using objects::LimbDirectionX;
using objects::LimbDirectionY;
using objects::LimbDirectionZ;
using objects::LimbExist;
using objects::LimbName;
using objects::LimbOffsetX;
using objects::LimbOffsetY;
using objects::LimbOffsetZ;
using objects::LimbPositionX;
using objects::LimbPositionY;
using objects::LimbPositionZ;
using objects::LimbScaleX;
using objects::LimbScaleY;
using objects::LimbScaleZ;
using objects::LimbTexture;
using objects::LimbTextureName;
using objects::LimbVisible;
using objects::ObjectBoundsRadiusCommand;
using objects::ObjectExist;
using objects::ObjectInScreen;
using objects::ObjectLimbCount;
using objects::ObjectScreenX;
using objects::ObjectScreenY;
using objects::ObjectSize;
using objects::ObjectSizeX;
using objects::ObjectSizeY;
using objects::ObjectSizeZ;
using objects::ObjectVisible;
using objects::PickDistance;
using objects::PickObjectNormal;
using objects::PickScreen;
using objects::PickVectorX;
using objects::PickVectorY;
using objects::PickVectorZ;
using objects::StaticBoxCollisionCommand;
using objects::StaticLineCollisionCommand;
using objects::StaticLineHitXCommand;
using objects::StaticLineHitYCommand;
using objects::StaticLineHitZCommand;

// ---- Collision (object_collision.h, box_collision.h, auto_collision.h) ---------------
using objects::ApplyAutomaticCollision;
using objects::CollisionGatheredCount;
using objects::CollisionHitMesh;
using objects::CollisionOnFloor;
using objects::DisableCollisionSystem;
using objects::EnableCollisionSystem;
using objects::LimbContact;
using objects::LimbContactBegins;
using objects::ObjectCollision;
using objects::ObjectContactBegins;

// ---- Device capabilities and statistics (objects.h) ----------------------------------
using objects::DeviceCanBltSysToNonLocal;
using objects::DeviceCanCalibrateGamma;
using objects::DeviceCanRenderAfterFlip;
using objects::DeviceClipPlaneScaledPoints;
using objects::DeviceClipsTLVertices;
using objects::DeviceConstantQuery1;
using objects::DeviceConstantQuery2;
using objects::DeviceConstantQuery3;
using objects::DeviceConstantQuery4;
using objects::DeviceDrawsPrimTLVertex;
using objects::DeviceHasHardwareTransformAndLight;
using objects::DeviceHasSeparateTextureMemories;
using objects::DeviceMaxActiveLights;
using objects::DeviceMaxTextureHeight;
using objects::DeviceMaxTextureWidth;
using objects::DeviceMaxVertexShaderConstants;
using objects::DeviceMaxVolumeExtent;
using objects::DeviceNeedsSquareTextures;
using objects::DevicePixelShader1xMaxValue;
using objects::DeviceSupportsBlendOp;
using objects::DeviceSupportsColourPerspective;
using objects::DeviceSupportsColourWriteEnable;
using objects::DeviceSupportsCubeMap;
using objects::DeviceSupportsCullCCW;
using objects::DeviceSupportsCullCW;
using objects::DeviceSupportsDither;
using objects::DeviceSupportsFogRange;
using objects::DeviceSupportsFogTable;
using objects::DeviceSupportsFogVertex;
using objects::DeviceSupportsFullscreenGamma;
using objects::DeviceSupportsLineAlphaTest;
using objects::DeviceSupportsLineBlend;
using objects::DeviceSupportsLineDepthTest;
using objects::DeviceSupportsLineFog;
using objects::DeviceSupportsLineTexture;
using objects::DeviceSupportsMipCubeMap;
using objects::DeviceSupportsMipMap;
using objects::DeviceSupportsMipMapLODBias;
using objects::DeviceSupportsMipVolumeMap;
using objects::DeviceSupportsNonPow2Conditional;
using objects::DeviceSupportsProjectedTexture;
using objects::DeviceSupportsSeparateAlphaBlend;
using objects::DeviceSupportsTextureAlpha;
using objects::DeviceSupportsTexturePerspective;
using objects::DeviceSupportsVolumeMap;
using objects::DeviceSupportsWBuffer;
using objects::DeviceSupportsWFog;
using objects::DeviceSupportsZFog;
using objects::DeviceTexturesInNonLocalVideoMemory;
using objects::DeviceTexturesInSystemMemory;
using objects::DeviceTexturesInVideoMemory;
using objects::DeviceTLVerticesInSystemMemory;
using objects::DeviceTLVerticesInVideoMemory;
using objects::DeviceType;
using objects::PixelShaderVersion;
using objects::Statistic;
using objects::VertexShaderVersion;

// ---- Transforms (object_transform.h) -------------------------------------------------
using objects::MoveObject;
using objects::ObjectAngleX;
using objects::ObjectAngleY;
using objects::ObjectAngleZ;
using objects::ObjectPositionX;
using objects::ObjectPositionY;
using objects::ObjectPositionZ;
using objects::PitchObjectDown;
using objects::PitchObjectUp;
using objects::PointObject;
using objects::PositionObject;
using objects::RollObjectLeft;
using objects::RollObjectRight;
using objects::RotateObject;
using objects::ScaleObject;
using objects::ShiftObjectDown;
using objects::ShiftObjectLeft;
using objects::ShiftObjectRight;
using objects::ShiftObjectUp;
using objects::TurnObjectLeft;
using objects::TurnObjectRight;
using objects::XRotateObject;
using objects::YRotateObject;
using objects::ZRotateObject;

// ---- Cameras (camera.h) --------------------------------------------------------------
using camera::AutomaticCameraPlacementOff;
using camera::AutomaticCameraPlacementOn;
using camera::CameraAngleX;
using camera::CameraAngleY;
using camera::CameraAngleZ;
using camera::CameraBackdropOff;
using camera::CameraBackdropOn;
using camera::CameraExist;
using camera::CameraLookX;
using camera::CameraLookY;
using camera::CameraLookZ;
using camera::CameraPositionX;
using camera::CameraPositionY;
using camera::CameraPositionZ;
using camera::ClearCameraView;
using camera::ControlCameraWithArrowKeys;
using camera::CopyCameraPositionToVector;
using camera::CopyCameraRotationToVector;
using camera::DeleteCamera;
using camera::GetCameraProjectionMatrix;
using camera::GetCameraViewMatrix;
using camera::MakeCamera;
using camera::MoveCamera;
using camera::MoveCameraDown;
using camera::MoveCameraLeft;
using camera::MoveCameraRight;
using camera::MoveCameraUp;
using camera::PitchCameraDown;
using camera::PitchCameraUp;
using camera::PointCamera;
using camera::PositionCamera;
using camera::ResetCamera;
using camera::RollCameraLeft;
using camera::RollCameraRight;
using camera::RotateCamera;
using camera::SetCameraAspect;
using camera::SetCameraBackdropColour;
using camera::SetCameraClipPlane;
using camera::SetCameraFOV;
using camera::SetCameraPositionFromVector;
using camera::SetCameraRange;
using camera::SetCameraRotationFromVector;
using camera::SetCameraRotationXYZ;
using camera::SetCameraRotationZYX;
using camera::SetCameraStereoscopic;
using camera::SetCameraToFollow;
using camera::SetCameraToImage;
using camera::SetCameraToObjectOrientation;
using camera::SetCameraView;
using camera::SetCurrentCamera;
using camera::SetMainCameraBackdropColour;
using camera::TurnCameraLeft;
using camera::TurnCameraRight;
using camera::XRotateCamera;
using camera::YRotateCamera;
using camera::ZRotateCamera;

// ---- Lights, ambient light and fog (light.h) -----------------------------------------
using light::ApplyLight;
using light::ColorAmbientLight;
using light::ColorLight;
using light::CopyLightDirectionToVector;
using light::CopyLightPositionToVector;
using light::DeleteLight;
using light::FogColor;
using light::FogDistance;
using light::FogOff;
using light::FogOn;
using light::HideLight;
using light::LightDirectionX;
using light::LightDirectionY;
using light::LightDirectionZ;
using light::LightExist;
using light::LightPositionX;
using light::LightPositionY;
using light::LightPositionZ;
using light::LightRange;
using light::LightType;
using light::LightVisible;
using light::MakeLight;
using light::NormalizeNormalsOff;
using light::NormalizeNormalsOn;
using light::PointLight;
using light::PositionLight;
using light::RotateLight;
using light::SetAmbientLight;
using light::SetDirectionalLight;
using light::SetLightAmbient;
using light::SetLightAttenuation0;
using light::SetLightAttenuation1;
using light::SetLightAttenuation2;
using light::SetLightFalloff;
using light::SetLightPositionFromVector;
using light::SetLightRange;
using light::SetLightRotationFromVector;
using light::SetLightSpecular;
using light::SetPointLight;
using light::SetSpotLight;
using light::ShowLight;
using light::SpecularOff;
using light::SpecularOn;

// ---- FTP module -------------------------------------------------------------------
using ftp::FtpCancelDownload;
using ftp::FtpChangeDir;
using ftp::FtpCloseConnection;
using ftp::FtpDownloadFile;
using ftp::FtpDownloadProgress;
using ftp::FtpDownloadStep;
using ftp::FtpEntryKind;
using ftp::FtpEntryName;
using ftp::FtpEntrySize;
using ftp::FtpIsConnected;
using ftp::FtpLastResponse;
using ftp::FtpListFirst;
using ftp::FtpListNext;
using ftp::FtpOpenConnection;
using ftp::FtpRemoveFile;
using ftp::FtpSharedText;
using ftp::FtpTakeFailureFlag;
using ftp::FtpUploadFile;

// ---- Multiplayer module (sessions, players, messages) ------------------------------
using multiplayer::AddNetPlayer;
using multiplayer::AddNetPlayerNumber;
using multiplayer::ChooseNetConnection;
using multiplayer::CloseNetSession;
using multiplayer::HostNetSession;
using multiplayer::JoinNetSession;
using multiplayer::JoinOrHostNetSession;
using multiplayer::ListNetConnections;
using multiplayer::ListNetPlayers;
using multiplayer::ListNetSessions;
using multiplayer::NetMessageFloatValue;
using multiplayer::NetMessageIntegerValue;
using multiplayer::NetMessageKind;
using multiplayer::NetMessageReceiver;
using multiplayer::NetMessageSender;
using multiplayer::NetMessageText;
using multiplayer::NetMessageToBitmap;
using multiplayer::NetMessageToImage;
using multiplayer::NetMessageToMemblock;
using multiplayer::NetMessageToMesh;
using multiplayer::NetMessageToSound;
using multiplayer::NetMessageWaiting;
using multiplayer::NetQueueLength;
using multiplayer::NetSessionActive;
using multiplayer::RemoveNetPlayer;
using multiplayer::SendNetBitmap;
using multiplayer::SendNetFloat;
using multiplayer::SendNetImage;
using multiplayer::SendNetInteger;
using multiplayer::SendNetMemblock;
using multiplayer::SendNetMesh;
using multiplayer::SendNetSound;
using multiplayer::SendNetText;
using multiplayer::TakeNetHostMigrated;
using multiplayer::TakeNetMessage;
using multiplayer::TakeNetPlayerJoined;
using multiplayer::TakeNetPlayerLeft;
using multiplayer::TakeNetSessionDropped;

// ---- Services of the platform that applications use as the engine does ---------
// The settings store (in place of the system registry) and dialogs with
// message boxes.
namespace registry = platform::registry;
namespace dialog = platform::dialog;

// One line of debug output (standard error).
void DebugOutput(std::string_view text);
// The names VANTREL_TRACE takes ("all, engine, gfx, ..."), separated by ", ".
std::string TraceAreaList();
// Opens a document or web address with the desktop's default application,
// as a dialog's button does: what the opener writes goes to the trace's
// dialog area. False when the opener could not be started or failed (no
// program to open the target with).
bool OpenWithDesktop(std::string_view target);
// The window of this process that has the focus, or 0.
intptr_t GetForegroundWindow();

// ---- Terrain grids (Matrix) ------------------------------------------------------
using matrix::DestroyMatrix;
using matrix::FillMatrix;
using matrix::GetGroundHeight;
using matrix::GetMatrixHeight;
using matrix::GetMatrixPositionX;
using matrix::GetMatrixPositionY;
using matrix::GetMatrixPositionZ;
using matrix::GetMatrixTextured;
using matrix::GetMatrixTileCount;
using matrix::GetMatrixWireframe;
using matrix::GhostMatrixOff;
using matrix::GhostMatrixOn;
using matrix::MakeMatrix;
using matrix::MatrixAngleVector;
using matrix::MatrixAngleX;
using matrix::MatrixAngleY;
using matrix::MatrixAngleZ;
using matrix::MatrixExist;
using matrix::MatrixPositionVector;
using matrix::MatrixPositionX;
using matrix::MatrixPositionY;
using matrix::MatrixPositionZ;
using matrix::MoveMatrix;
using matrix::MoveMatrixDown;
using matrix::MoveMatrixLeft;
using matrix::MoveMatrixRight;
using matrix::MoveMatrixUp;
using matrix::PitchMatrixDown;
using matrix::PitchMatrixUp;
using matrix::PointMatrix;
using matrix::PositionMatrix;
using matrix::PositionMatrixAtVector;
using matrix::PrepareMatrixTexture;
using matrix::RandomizeMatrix;
using matrix::RollMatrixLeft;
using matrix::RollMatrixRight;
using matrix::RotateMatrix;
using matrix::SetMatrix;
using matrix::SetMatrixHeight;
using matrix::SetMatrixLook;
using matrix::SetMatrixNormal;
using matrix::SetMatrixPriority;
using matrix::SetMatrixScale;
using matrix::SetMatrixTextureMode;
using matrix::SetMatrixTile;
using matrix::SetMatrixTileInset;
using matrix::SetMatrixWireframeOff;
using matrix::SetMatrixWireframeOn;
using matrix::SetVectorToMatrixPosition;
using matrix::ShiftMatrixDown;
using matrix::ShiftMatrixLeft;
using matrix::ShiftMatrixRight;
using matrix::ShiftMatrixUp;
using matrix::TurnMatrixLeft;
using matrix::TurnMatrixRight;
using matrix::UpdateMatrix;
using matrix::XRotateMatrix;
using matrix::YRotateMatrix;
using matrix::ZRotateMatrix;

// ---- Particles -------------------------------------------------------------------
using particles::ColorParticles;
using particles::DeleteParticles;
using particles::DeleteParticlesQuiet;
using particles::GetParticlesPositionX;
using particles::GetParticlesPositionY;
using particles::GetParticlesPositionZ;
using particles::GhostParticlesOff;
using particles::GhostParticlesOn;
using particles::HideParticles;
using particles::MakeParticles;
using particles::MakeParticlesWithBuffer;
using particles::MakeRisingSnowParticles;
using particles::MakeSnowParticles;
using particles::MoveParticles;
using particles::MoveParticlesDown;
using particles::MoveParticlesLeft;
using particles::MoveParticlesRight;
using particles::MoveParticlesUp;
using particles::ParticlesAngleVector;
using particles::ParticlesAngleX;
using particles::ParticlesAngleY;
using particles::ParticlesAngleZ;
using particles::ParticlesExist;
using particles::ParticlesPositionVector;
using particles::ParticlesPositionX;
using particles::ParticlesPositionY;
using particles::ParticlesPositionZ;
using particles::PitchParticlesDown;
using particles::PitchParticlesUp;
using particles::PointParticles;
using particles::PositionParticles;
using particles::PositionParticlesAtVector;
using particles::RollParticlesLeft;
using particles::RollParticlesRight;
using particles::RotateParticles;
using particles::RotateParticlesAtVector;
using particles::SetParticlesColorPercent;
using particles::SetParticlesEmissionPosition;
using particles::SetParticlesEmissions;
using particles::SetParticlesFloor;
using particles::SetParticlesGravity;
using particles::SetParticlesJitter;
using particles::SetParticlesLife;
using particles::SetParticlesLook;
using particles::SetParticlesRotation;
using particles::SetParticlesScale;
using particles::SetParticlesTime;
using particles::SetParticlesTimeStep;
using particles::SetParticlesVelocity;
using particles::SetVectorToParticlesAngles;
using particles::SetVectorToParticlesPosition;
using particles::ShowParticles;
using particles::TurnParticlesLeft;
using particles::TurnParticlesRight;
using particles::XRotateParticles;
using particles::YRotateParticles;
using particles::ZRotateParticles;

// ---- BSP levels and their collision slots (world) ------------------------------
using world::BSPCollisionHit;
using world::BSPCollisionX;
using world::BSPCollisionY;
using world::BSPCollisionZ;
using world::LoadBSP;
using world::LoadBSPArchive;
using world::ProcessBSPCollision;
using world::ReleaseBSP;
using world::RunBSPLevelHookA;
using world::RunBSPLevelHookB;
using world::SetBSPCamera;
using world::SetBSPCameraCollision;
using world::SetBSPCameraCollisionRadius;
using world::SetBSPCollisionHeight;
using world::SetBSPCollisionOff;
using world::SetBSPCollisionThreshold;
using world::SetBSPObjectCollision;
using world::SetBSPObjectCollisionRadius;

}  // namespace engine
