// The 3D object commands of the public call layer (included by
// engine/core/call_layer.h): one section per area of the object module, each
// bringing the area's commands into namespace engine, in the order of the
// layer.
#pragma once

#include "engine/scene/auto_collision.h"
#include "engine/scene/box_collision.h"
#include "engine/scene/object_animation.h"
#include "engine/scene/object_appearance.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_limbs.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/object_meshes.h"
#include "engine/scene/object_picking.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"

namespace engine {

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
using objects::SetObjectCullMode;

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

// ---- Textures, effects and shaders (object_textures.h) -------------------------------
using objects::TextureObject;

// ---- Shadows and reflections (object_shadows.h) --------------------------------------

// ---- Universe, CSG, lightmapper and collision settings (object_matrices.h) -----------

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

}  // namespace engine
