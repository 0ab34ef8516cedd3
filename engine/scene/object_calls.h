// The 3D object commands of the public call layer (included by
// engine/core/call_layer.h): one section per area of the object module, each
// bringing the area's commands into namespace engine, in the order of the
// layer.
#pragma once

#include "engine/scene/object_appearance.h"
#include "engine/scene/object_collision.h"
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

// ---- Matrices, buffers and the screen quad (object_matrices.h) -----------------------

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

// ---- Universe, CSG, lightmapper and collision settings (object_matrices.h) -----------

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
