// Basic 3D object module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Texture;
struct BaseTexture;
}  // namespace platform::gfx

namespace engine::objects {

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
