// The object module's answers about the device: a copy of its capabilities
// taken at set-up, and the per-frame statistics.
#include <cstdint>

#include "engine/display/display_setup.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"

namespace engine::objects {

namespace gfx = platform::gfx;

namespace {

// Stays null until CopyDeviceCaps stores the caller's pointer. This module only reads frame
// statistics through it, so the pointed-to data has to outlive these queries.
CoreData* g_core = nullptr;

// Returns a reference into the module's shared state, so CopyDeviceCaps writes through it and the
// queries below read the same copy.
gfx::Caps& Caps() { return State().caps; }

// Shifts the wanted bit down to position 0 and masks it, so callers get exactly 0 or 1 and not the
// raw flag value: word 0x20000 with bit 17 gives 1. The bit must lie in 0..31, as a larger shift
// is undefined.
int32_t Bit(uint32_t word, int bit) { return static_cast<int32_t>((word >> bit) & 1u); }

// The version word keeps the minor version in its low byte and the major
// version (signed) in the next.
float ShaderVersion(uint32_t word) {
  // A device with no vertex streams reports version 0.0 whatever the version word holds. A cleared
  // copy, as left when there is no device, ends here too.
  if (Caps().maxStreams == 0) return 0.0f;
  // Only the low two bytes count, so anything in the upper half of the word is dropped: 0xFFFE0104
  // gives major 1 and minor 4, hence 1.4.
  auto major = static_cast<int8_t>((word >> 8) & 0xFF);
  auto minor = static_cast<uint8_t>(word & 0xFF);
  return static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
}

}  // namespace

// Refreshes the copy that the queries below answer from. They don't ask the device themselves, so
// a changed device shows up only after this runs again.
void CopyDeviceCaps(CoreData* core) {
  g_core = core;
  // Clearing first means that without a device the flag queries answer 0 instead of repeating an
  // earlier device's answers.
  Caps() = gfx::Caps{};
  if (gfx::Device* device = display::GetDirect3DDevice()) device->GetDeviceCaps(&Caps());
}

int32_t DeviceSupportsBlendOp() { return Bit(Caps().primitiveMiscCaps, 11); }
int32_t DeviceSupportsLineBlend() { return Bit(Caps().lineCaps, 2); }
int32_t DeviceSupportsLineFog() { return Bit(Caps().lineCaps, 4); }
int32_t DeviceType() { return static_cast<int32_t>(Caps().deviceType); }
int32_t DeviceCanCalibrateGamma() { return Bit(Caps().caps2, 20); }
int32_t DeviceSupportsFullscreenGamma() { return Bit(Caps().caps2, 17); }
int32_t DeviceCanBltSysToNonLocal() { return Bit(Caps().devCaps, 17); }
int32_t DeviceCanRenderAfterFlip() { return Bit(Caps().devCaps, 11); }
int32_t DeviceDrawsPrimTLVertex() { return Bit(Caps().devCaps, 10); }
int32_t DeviceHasHardwareTransformAndLight() { return Bit(Caps().devCaps, 16); }
int32_t DeviceHasSeparateTextureMemories() { return Bit(Caps().devCaps, 14); }
int32_t DeviceTexturesInSystemMemory() { return Bit(Caps().devCaps, 8); }
int32_t DeviceTexturesInVideoMemory() { return Bit(Caps().devCaps, 9); }
int32_t DeviceTexturesInNonLocalVideoMemory() { return Bit(Caps().devCaps, 12); }
int32_t DeviceTLVerticesInSystemMemory() { return Bit(Caps().devCaps, 6); }
int32_t DeviceTLVerticesInVideoMemory() { return Bit(Caps().devCaps, 7); }
int32_t DeviceClipPlaneScaledPoints() { return Bit(Caps().primitiveMiscCaps, 8); }
int32_t DeviceClipsTLVertices() { return Bit(Caps().primitiveMiscCaps, 9); }
int32_t DeviceSupportsColourWriteEnable() { return Bit(Caps().primitiveMiscCaps, 7); }
int32_t DeviceSupportsCullCCW() { return Bit(Caps().primitiveMiscCaps, 6); }
int32_t DeviceSupportsCullCW() { return Bit(Caps().primitiveMiscCaps, 5); }
int32_t DeviceSupportsSeparateAlphaBlend() { return Bit(Caps().primitiveMiscCaps, 17); }
int32_t DeviceSupportsColourPerspective() { return Bit(Caps().rasterCaps, 22); }
int32_t DeviceSupportsDither() { return Bit(Caps().rasterCaps, 0); }
int32_t DeviceSupportsFogRange() { return Bit(Caps().rasterCaps, 16); }
int32_t DeviceSupportsFogTable() { return Bit(Caps().rasterCaps, 8); }
int32_t DeviceSupportsFogVertex() { return Bit(Caps().rasterCaps, 7); }
int32_t DeviceSupportsMipMapLODBias() { return Bit(Caps().rasterCaps, 13); }
int32_t DeviceSupportsWBuffer() { return Bit(Caps().rasterCaps, 18); }
int32_t DeviceSupportsWFog() { return Bit(Caps().rasterCaps, 20); }
int32_t DeviceSupportsZFog() { return Bit(Caps().rasterCaps, 21); }
int32_t DeviceSupportsTextureAlpha() { return Bit(Caps().textureCaps, 2); }
int32_t DeviceSupportsCubeMap() { return Bit(Caps().textureCaps, 11); }
int32_t DeviceSupportsMipCubeMap() { return Bit(Caps().textureCaps, 16); }
int32_t DeviceSupportsMipMap() { return Bit(Caps().textureCaps, 14); }
int32_t DeviceSupportsMipVolumeMap() { return Bit(Caps().textureCaps, 15); }
int32_t DeviceSupportsNonPow2Conditional() { return Bit(Caps().textureCaps, 8); }
int32_t DeviceSupportsTexturePerspective() { return Bit(Caps().textureCaps, 0); }
int32_t DeviceSupportsProjectedTexture() { return Bit(Caps().textureCaps, 10); }
// Unlike its neighbours, a 1 here reports a restriction on textures, not an ability.
int32_t DeviceNeedsSquareTextures() { return Bit(Caps().textureCaps, 5); }
int32_t DeviceSupportsVolumeMap() { return Bit(Caps().textureCaps, 13); }
int32_t DeviceSupportsLineAlphaTest() { return Bit(Caps().lineCaps, 3); }
int32_t DeviceSupportsLineTexture() { return Bit(Caps().lineCaps, 0); }
int32_t DeviceSupportsLineDepthTest() { return Bit(Caps().lineCaps, 1); }
int32_t DeviceMaxTextureWidth() { return static_cast<int32_t>(Caps().maxTextureWidth); }
int32_t DeviceMaxTextureHeight() { return static_cast<int32_t>(Caps().maxTextureHeight); }
int32_t DeviceMaxVolumeExtent() { return static_cast<int32_t>(Caps().maxVolumeExtent); }
int32_t DeviceMaxVertexShaderConstants() { return static_cast<int32_t>(Caps().maxVertexShaderConst); }
float DevicePixelShader1xMaxValue() { return Caps().pixelShader1xMaxValue; }
int32_t DeviceMaxActiveLights() { return static_cast<int32_t>(Caps().maxActiveLights); }
float VertexShaderVersion() { return ShaderVersion(Caps().vertexShaderVersion); }
float PixelShaderVersion() { return ShaderVersion(Caps().pixelShaderVersion); }
// Reduces the count of user clip planes to a yes or no: 6 planes gives 1, not 6.
int32_t ClipPlanesAvailable() { return Caps().maxUserClipPlanes != 0 ? 1 : 0; }

// These four answer 1 without looking at the copied capabilities, so they do so even when there is
// no device.
int32_t DeviceConstantQuery1() { return 1; }
int32_t DeviceConstantQuery2() { return 1; }
int32_t DeviceConstantQuery3() { return 1; }
int32_t DeviceConstantQuery4() { return 1; }

// Asks the live device and not the copy, because the answer also depends on the depth surface
// bound at the moment. Both a stencil-carrying format and a stencil capability are needed for a 1;
// a missing device or surface gives 0.
int32_t StencilAvailable() {
  gfx::Device* device = display::GetDirect3DDevice();
  if (device == nullptr) return 0;
  gfx::Surface* depth = nullptr;
  if (gfx::Failed(device->GetDepthStencilSurface(&depth)) || depth == nullptr) return 0;
  gfx::SurfaceDesc desc;
  bool stencilFormat = false;
  if (gfx::Succeeded(depth->GetDesc(&desc)))
    stencilFormat =
        desc.format == gfx::D3DFMT_D24S8 || desc.format == gfx::D3DFMT_D15S1 || desc.format == gfx::D3DFMT_D24X4S4;
  // Getting the surface added a reference, which has to be given back on every path from here.
  // Releasing before the capability check keeps its early return from leaking one.
  depth->Release();
  gfx::Caps caps;
  if (gfx::Failed(device->GetDeviceCaps(&caps))) return 0;
  // One bit within the mask is enough; the device need not report them all.
  return stencilFormat && (caps.stencilCaps & 0xC7u) != 0 ? 1 : 0;
}

// Numbers 1 and 5 read the core data's frame statistics, giving 0 before a core is known, and 2
// runs the live stencil check. Other numbers are passed on unchanged to UniverseStatistic.
int32_t Statistic(int32_t which) {
  switch (which) {
    case 1: return g_core != nullptr ? g_core->frameStatistics[0] : 0;
    case 2: return StencilAvailable();
    case 5: return g_core != nullptr ? g_core->frameStatistics[1] : 0;
    default: return UniverseStatistic(which);
  }
}

}  // namespace engine::objects
