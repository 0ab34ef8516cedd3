// The 3D object commands of the public call layer (included by
// engine/core/call_layer.h): one section per area of the object module, each
// bringing the area's commands into namespace engine, in the order of the
// layer.
#pragma once

#include "engine/scene/object_appearance.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_matrices.h"
#include "engine/scene/object_shadows.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"

namespace engine {

// ---- Primitive objects and effect numbers (objects.h) ----------------------------
using objects::MakeObjectBox;
using objects::MakeObjectCone;
using objects::MakeObjectCylinder;
using objects::MakeObjectFromMesh;
using objects::MakeObjectPlane;
using objects::MakeObjectPyramid;
using objects::MakeObjectSphere;
using objects::MakeObjectTriangle;

// ---- Objects: loading, saving, deleting, cloning (object_loading.h) ------------------

// ---- Appearance (object_appearance.h) ------------------------------------------------
using objects::SetObjectCullMode;

// ---- Animation (object_animation.h) --------------------------------------------------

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
using objects::TextureObject;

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
using objects::AddStaticCollisionBoxCommand;
using objects::DeleteObjectCollisionBoxCommand;
using objects::IntersectObjectChecked;
using objects::MakeObjectCollisionBoxCommand;
using objects::SetAutomaticCameraCollisionCommand;
using objects::SetAutomaticObjectCollisionCommand;
using objects::SetObjectCollisionOffCommand;
using objects::SetObjectCollisionOnCommand;
using objects::SetObjectCollisionToBoxesCommand;
using objects::SetObjectCollisionToPolygonsCommand;
using objects::SetObjectCollisionToSpheresCommand;
using objects::SetObjectRadiusCommand;

// ---- Limbs (object_limbs.h) ----------------------------------------------------------

// ---- Meshes and vertex data (object_meshes.h) ----------------------------------------

// ---- Queries: picking, sizes, screen, collision results, limbs (object_picking.h) ----

// ---- Collision (object_collision.h, box_collision.h, auto_collision.h) ---------------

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
