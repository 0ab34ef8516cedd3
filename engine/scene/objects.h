// Basic 3D object module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Texture;
struct BaseTexture;
}  // namespace platform::gfx

namespace engine::objects {

// ---- Primitive objects ----------------------------------------------------------------
// Each makes a new object under a free number (7006 outside 1..22,000,000,
// 7007 when the number is taken), centred on the origin; sizes are full
// sizes. The first object made also places the camera to see it (while
// automatic camera placement is on).
void MakeObjectSphere(int32_t object, float diameter, int32_t rings, int32_t segments);
// 12 rings and 12 segments.
void MakeObjectSphere(int32_t object, float diameter);
// Facing the other way (turned 180 degrees about Y) and drawn from both sides.
void MakeObjectPlane(int32_t object, float width, float height);
void MakeObjectPlane(int32_t object, int32_t size);
void MakeObjectTriangle(int32_t object, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                        float z3);
void MakeObjectBox(int32_t object, float width, float height, float depth);
// A cube.
void MakeObjectBox(int32_t object, float size);
void MakeObjectPyramid(int32_t object, float size);
// An open tube of diameter and height size.
void MakeObjectCylinder(int32_t object, float size);
// Apex at size / 2, an open base circle of diameter size at -size / 2.
void MakeObjectCone(int32_t object, float size);
// A copy of the mesh stored under the mesh number (7001 / 7003), textured
// with the image (0: none).
void MakeObjectFromMesh(int32_t object, int32_t mesh, int32_t image);

// ---- Device capabilities ------------------------------------------------------------
// Each answers from the copy of the device's capabilities taken when the
// module was set up (or the device was last reset): bits as 0 or 1.
int32_t DeviceSupportsBlendOp();
int32_t DeviceSupportsLineBlend();
int32_t DeviceSupportsLineFog();
int32_t DeviceType();
int32_t DeviceCanCalibrateGamma();
int32_t DeviceSupportsFullscreenGamma();
int32_t DeviceCanBltSysToNonLocal();
int32_t DeviceCanRenderAfterFlip();
int32_t DeviceDrawsPrimTLVertex();
int32_t DeviceHasHardwareTransformAndLight();
int32_t DeviceHasSeparateTextureMemories();
int32_t DeviceTexturesInSystemMemory();
int32_t DeviceTexturesInVideoMemory();
int32_t DeviceTexturesInNonLocalVideoMemory();
int32_t DeviceTLVerticesInSystemMemory();
int32_t DeviceTLVerticesInVideoMemory();
int32_t DeviceClipPlaneScaledPoints();
int32_t DeviceClipsTLVertices();
int32_t DeviceSupportsColourWriteEnable();
int32_t DeviceSupportsCullCCW();
int32_t DeviceSupportsCullCW();
int32_t DeviceSupportsSeparateAlphaBlend();
int32_t DeviceSupportsColourPerspective();
int32_t DeviceSupportsDither();
int32_t DeviceSupportsFogRange();
int32_t DeviceSupportsFogTable();
int32_t DeviceSupportsFogVertex();
int32_t DeviceSupportsMipMapLODBias();
int32_t DeviceSupportsWBuffer();
int32_t DeviceSupportsWFog();
int32_t DeviceSupportsZFog();
int32_t DeviceSupportsTextureAlpha();
int32_t DeviceSupportsCubeMap();
int32_t DeviceSupportsMipCubeMap();
int32_t DeviceSupportsMipMap();
int32_t DeviceSupportsMipVolumeMap();
int32_t DeviceSupportsNonPow2Conditional();
int32_t DeviceSupportsTexturePerspective();
int32_t DeviceSupportsProjectedTexture();
int32_t DeviceNeedsSquareTextures();
int32_t DeviceSupportsVolumeMap();
int32_t DeviceSupportsLineAlphaTest();
int32_t DeviceSupportsLineTexture();
int32_t DeviceSupportsLineDepthTest();
int32_t DeviceMaxTextureWidth();
int32_t DeviceMaxTextureHeight();
int32_t DeviceMaxVolumeExtent();
int32_t DeviceMaxVertexShaderConstants();
float DevicePixelShader1xMaxValue();
int32_t DeviceMaxActiveLights();
// major + minor / 10; 0.0 on a device without streams (no programmable
// pipeline).
float VertexShaderVersion();
float PixelShaderVersion();
int32_t DeviceConstantQuery1();
int32_t DeviceConstantQuery2();
int32_t DeviceConstantQuery3();
int32_t DeviceConstantQuery4();

// 1 when the device's depth-stencil surface has stencil bits (D24S8, D15S1
// or D24X4S4) and the device can keep, zero, replace, increase or decrease
// stencil values.
int32_t StencilAvailable();

// Frame and scene counters: 1 primitives and 5 draw calls of the current
// frame, 2 StencilAvailable, 3..4 and 6..9 the universe's (0 while there is
// none); any other number 0.
int32_t Statistic(int32_t which);

}  // namespace engine::objects
