// The object manager's render-state cache: the states every pass starts and
// ends with, one mesh's settings, material, stages and streams as device
// states sent only on change, and the shadow-volume stencil states.
#include <algorithm>
#include <cstring>

#include "engine/display/display_setup.h"
#include "engine/model/object_manager.h"

namespace engine::model {

namespace {

namespace gfx = platform::gfx;
using namespace platform::gfx;

Device* TheDevice() { return engine::display::GetDirect3DDevice(); }

void RS(Device* d, uint32_t state, uint32_t value) { d->SetRenderState(state, value); }
void TSS(Device* d, uint32_t stage, uint32_t state, uint32_t value) { d->SetTextureStageState(stage, state, value); }

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Blend pairs of the ghost modes 0..5.
constexpr uint32_t kGhostBlend[6][2] = {
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},       {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA},
    {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR}, {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
};

bool StageHasImage(const MeshData* mesh) {
  return mesh->stages != nullptr && mesh->stageCount > 0 && mesh->stages[0].imageNumber != 0;
}

}  // namespace

bool ObjectManager::ResetRenderStates() {
  Device* d = TheDevice();
  if (d == nullptr) return false;
  d->GetRenderState(D3DRS_AMBIENT, &storedAmbient);
  d->GetRenderState(D3DRS_FOGCOLOR, &storedFogColour);
  RS(d, D3DRS_FILLMODE, D3DFILL_SOLID);
  RS(d, D3DRS_LIGHTING, 1);
  RS(d, D3DRS_FOGENABLE, 0);
  RS(d, D3DRS_AMBIENT, storedAmbient);
  RS(d, D3DRS_ALPHATESTENABLE, 0);
  RS(d, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  RS(d, D3DRS_DEPTHBIAS, 0);
  RS(d, D3DRS_ZENABLE, 1);
  RS(d, D3DRS_ZWRITEENABLE, 1);
  RS(d, D3DRS_ALPHABLENDENABLE, 0);
  RS(d, D3DRS_SLOPESCALEDEPTHBIAS, 0);
  RS(d, D3DRS_COLORVERTEX, 1);
  RS(d, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  RS(d, D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_SPECULARENABLE, 1);
  cache = RenderStateCache();
  cache.wireframe = 0;
  cache.lighting = 1;
  cache.fog = 0;
  cache.ambientState = 1;
  cache.transparency = 0;
  cache.depthTest = 1;
  cache.depthWrite = 1;
  // Culling is not set here: the cache is primed so the first mesh sends it.
  cache.culling = 0xFF;
  cache.ghostMode = 2;
  if (d->SetMaterial(&defaultMaterial) != D3D_OK) return false;
  for (uint32_t s = 0; s < kSamplerStages; ++s) {
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    samplers[0][s] = samplers[1][s] = static_cast<int32_t>(D3DTADDRESS_WRAP);
    samplers[2][s] = samplers[3][s] = samplers[4][s] = static_cast<int32_t>(D3DTEXF_LINEAR);
    if (s == 0) {
      TSS(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      TSS(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    } else {
      TSS(d, s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    TSS(d, s, D3DTSS_TEXCOORDINDEX, s);
    TSS(d, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  defaultFov = links.cameraFov ? links.cameraFov() : 0.0f;
  objectFovInForce = 0;
  return true;
}

void ObjectManager::ResetTextureStages() {
  Device* d = TheDevice();
  if (d == nullptr) return;
  d->SetPixelShader(nullptr);
  for (uint32_t s = 0; s < 7; ++s) {
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    samplers[2][s] = samplers[3][s] = samplers[4][s] = static_cast<int32_t>(D3DTEXF_LINEAR);
    TSS(d, s, D3DTSS_TEXCOORDINDEX, s);
    if (s == 0) {
      TSS(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      TSS(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    } else {
      TSS(d, s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
  }
  RS(d, D3DRS_AMBIENT, storedAmbient);
  RS(d, D3DRS_FOGCOLOR, storedFogColour);
  if (objectFovInForce != 0.0f) {
    if (links.setCameraFov) links.setCameraFov(defaultFov);
    objectFovInForce = 0;
  }
}

void ObjectManager::ApplyMeshRenderStates(MeshData* mesh) {
  Device* d = TheDevice();
  if (d == nullptr || mesh == nullptr) return;
  if (mesh->wireframe != cache.wireframe) {
    RS(d, D3DRS_FILLMODE, mesh->wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    cache.wireframe = mesh->wireframe;
  }
  if (mesh->lighting != cache.lighting) {
    RS(d, D3DRS_LIGHTING, mesh->lighting ? 1 : 0);
    cache.lighting = mesh->lighting;
  }
  if (mesh->culling != cache.culling || mesh->cullDirection != cache.cullDirection) {
    uint32_t mode = mesh->culling ? cullModeInForce : D3DCULL_NONE;
    if (mesh->cullDirection == 2) mode = D3DCULL_CCW;
    if (mesh->cullDirection == 3) mode = D3DCULL_CW;
    RS(d, D3DRS_CULLMODE, mode);
    cache.culling = mesh->culling;
    cache.cullDirection = mesh->cullDirection;
  }
  if (links.core && links.core->fogOn) {
    if (mesh->fog != cache.fog) {
      RS(d, D3DRS_FOGENABLE, mesh->fog ? 1 : 0);
      cache.fog = mesh->fog;
    }
    if (mesh->fog && mesh->ghost) {
      if (!cache.fogColourZeroed) {
        RS(d, D3DRS_FOGCOLOR, 0);
        cache.fogColourZeroed = 1;
      }
    } else {
      RS(d, D3DRS_FOGCOLOR, storedFogColour);
      cache.fogColourZeroed = 0;
    }
  }
  if (mesh->ambient) {
    if (cache.ambientState != 1) {
      RS(d, D3DRS_AMBIENT, storedAmbient);
      cache.ambientState = 1;
    }
  } else if (StageHasImage(mesh)) {
    RS(d, D3DRS_AMBIENT, 0xFFFFFFFFu);
    cache.ambientState = 2;
  } else {
    RS(d, D3DRS_AMBIENT, 0);
    cache.ambientState = 0;
  }
  bool transparencySent = false;
  if (mesh->transparency != cache.transparency || mesh->alphaTestLevel != cache.alphaTestLevel ||
      (mesh->transparency && cache.ghost)) {
    if (mesh->transparency) {
      RS(d, D3DRS_ALPHABLENDENABLE, 1);
      RS(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      RS(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      RS(d, D3DRS_ALPHATESTENABLE, 1);
      if (mesh->alphaTestLevel == 0) {
        RS(d, D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        RS(d, D3DRS_ALPHAREF, 0);
      } else {
        RS(d, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        RS(d, D3DRS_ALPHAREF, 207);
      }
      if (mesh->alphaOn) {
        const uint32_t alpha = mesh->alphaFactor >> 24;
        RS(d, D3DRS_ALPHAREF, static_cast<uint32_t>(static_cast<float>(alpha) / 255.0f * 128.0f));
      }
    } else {
      RS(d, D3DRS_ALPHABLENDENABLE, 0);
      RS(d, D3DRS_ALPHATESTENABLE, 0);
      RS(d, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    }
    cache.transparency = mesh->transparency;
    cache.alphaTestLevel = mesh->alphaTestLevel;
    transparencySent = true;
  }
  if (mesh->ghost != cache.ghost || mesh->ghostMode != cache.ghostMode || transparencySent) {
    if (mesh->ghost) {
      RS(d, D3DRS_ALPHABLENDENABLE, 1);
      if (mesh->ghostMode >= 0 && mesh->ghostMode <= 5) {
        RS(d, D3DRS_SRCBLEND, kGhostBlend[mesh->ghostMode][0]);
        RS(d, D3DRS_DESTBLEND, kGhostBlend[mesh->ghostMode][1]);
      }
    } else if (!mesh->transparency) {
      RS(d, D3DRS_ALPHABLENDENABLE, 0);
    }
    cache.ghost = mesh->ghost;
    cache.ghostMode = mesh->ghostMode;
  }
  if (mesh->depthWrite != cache.depthWrite) {
    RS(d, D3DRS_ZWRITEENABLE, mesh->depthWrite ? 1 : 0);
    cache.depthWrite = mesh->depthWrite;
  }
  if (mesh->depthBiasOn) {
    RS(d, D3DRS_DEPTHBIAS, FloatBits(mesh->depthBias));
    RS(d, D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(mesh->slopeScaleBias));
    cache.depthBiasOn = 1;
  } else if (cache.depthBiasOn) {
    RS(d, D3DRS_DEPTHBIAS, 0);
    RS(d, D3DRS_SLOPESCALEDEPTHBIAS, 0);
    cache.depthBiasOn = 0;
  }
  if (mesh->depthTest != cache.depthTest) {
    RS(d, D3DRS_ZENABLE, mesh->depthTest ? 1 : 0);
    cache.depthTest = mesh->depthTest;
  }
  ApplyMeshMaterial(mesh, mesh->materialOn ? &mesh->material : nullptr);
}

void ObjectManager::ApplyMeshMaterial(MeshData* mesh, const Material* material) {
  Device* d = TheDevice();
  if (d == nullptr || mesh == nullptr) return;
  if (material) {
    RS(d, D3DRS_COLORVERTEX, 0);
    RS(d, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetMaterial(material);
  } else {
    RS(d, D3DRS_COLORVERTEX, 1);
    RS(d, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    d->SetMaterial(&defaultMaterial);
  }
  d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(mesh->mipLodBias));
}

void ObjectManager::ApplyMeshTextureStages(MeshData* mesh) {
  Device* d = TheDevice();
  if (d == nullptr || mesh == nullptr) return;
  const uint32_t count = mesh->stages ? static_cast<uint32_t>(std::max(mesh->stageCount, 0)) : 0;
  for (uint32_t s = count; s < stagesEnabled && s < kSamplerStages; ++s) TSS(d, s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (uint32_t i = 0; i < count; ++i) {
    const TextureStageData& stage = mesh->stages[i];
    if (stage.stage < 0 || stage.stage >= kSamplerStages) continue;
    const uint32_t s = static_cast<uint32_t>(stage.stage);
    const int32_t wanted[5] = {stage.addressU, stage.addressV, stage.magFilter, stage.minFilter, stage.mipFilter};
    constexpr uint32_t kStates[5] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER,
                                     D3DSAMP_MIPFILTER};
    for (int k = 0; k < 5; ++k) {
      if (samplers[k][s] == wanted[k]) continue;
      d->SetSamplerState(s, kStates[k], static_cast<uint32_t>(wanted[k]));
      samplers[k][s] = wanted[k];
    }
    if (mesh->pixelShaderOn && mesh->pixelShader) {
      d->SetPixelShader(mesh->pixelShader);
      continue;
    }
    d->SetPixelShader(nullptr);
    TSS(d, s, D3DTSS_COLOROP, static_cast<uint32_t>(stage.colourOp));
    TSS(d, s, D3DTSS_COLORARG1, static_cast<uint32_t>(stage.colourArg1));
    TSS(d, s, D3DTSS_COLORARG2, (s == 0 && instanceColourOn) ? D3DTA_TFACTOR : static_cast<uint32_t>(stage.colourArg2));
    if (!instanceAlphaOn) {
      if (!mesh->alphaOn) {
        TSS(d, s, D3DTSS_ALPHAOP, static_cast<uint32_t>(stage.colourOp));
        TSS(d, s, D3DTSS_ALPHAARG1, static_cast<uint32_t>(stage.colourArg1));
        TSS(d, s, D3DTSS_ALPHAARG2, static_cast<uint32_t>(stage.colourArg2));
      } else if (i + 1 == count) {
        TSS(d, s, D3DTSS_ALPHAOP, static_cast<uint32_t>(stage.colourOp));
        TSS(d, s, D3DTSS_ALPHAARG2, static_cast<uint32_t>(stage.colourArg1));
        TSS(d, s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        RS(d, D3DRS_TEXTUREFACTOR, mesh->alphaFactor);
      }
    }
    switch (stage.texCoordMode) {
      case 0:
        TSS(d, s, D3DTSS_TEXCOORDINDEX, s);
        TSS(d, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        break;
      case 1: {
        Matrix sphere;
        sphere.m[0][0] = 0.5f;
        sphere.m[1][1] = -0.5f;
        sphere.m[2][2] = 1.0f;
        sphere.m[3][0] = 0.5f;
        sphere.m[3][1] = 0.5f;
        sphere.m[3][3] = 1.0f;
        d->SetTransform(D3DTS_TEXTURE0 + s, &sphere);
        TSS(d, s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
        TSS(d, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        break;
      }
      case 2: {
        Matrix view, inverse;
        d->GetTransform(D3DTS_VIEW, &view);
        view.m[3][0] = view.m[3][1] = view.m[3][2] = 0;
        if (!platform::gfxutil::MatrixInverse(&inverse, nullptr, view)) inverse = platform::gfxutil::MatrixIdentity();
        d->SetTransform(D3DTS_TEXTURE0 + s, &inverse);
        TSS(d, s, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        TSS(d, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        break;
      }
      case 3:
        TSS(d, s, D3DTSS_TEXCOORDINDEX, 0);
        TSS(d, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        break;
      default:
        if (stage.texCoordMode >= 10 && stage.texCoordMode <= 17) {
          TSS(d, s, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(stage.texCoordMode - 10));
          TSS(d, s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        }
        break;
    }
  }
  stagesEnabled = count;
}

bool ObjectManager::ApplyMeshStreams(MeshData* mesh) {
  Device* d = TheDevice();
  if (d == nullptr || mesh == nullptr || mesh->drawData == nullptr || mesh->drawData->vertexBuffer == nullptr)
    return false;
  MeshDrawData* draw = mesh->drawData;
  vertexBufferWanted = draw->vertexBuffer;
  indexBufferWanted = draw->indexBuffer;
  if (vertexBufferWanted != vertexBufferBound || forceStreams) {
    if (d->SetStreamSource(0, vertexBufferWanted, 0, static_cast<uint32_t>(draw->stride)) != D3D_OK) return false;
    vertexBufferBound = vertexBufferWanted;
  }
  if (indexBufferWanted && (indexBufferWanted != indexBufferBound || forceStreams)) {
    if (d->SetIndices(indexBufferWanted) != D3D_OK) return false;
    indexBufferBound = indexBufferWanted;
  }
  forceStreams = 0;
  return true;
}

bool ObjectManager::ApplyMeshShaderAndFormat(MeshData* mesh) {
  Device* d = TheDevice();
  if (d == nullptr || mesh == nullptr) return false;
  vertexShaderWanted = mesh->shaderOn ? mesh->vertexShader : nullptr;
  fvfWanted = mesh->fvf;
  if (vertexShaderWanted != vertexShaderBound || forceShaderAndFormat) {
    if (d->SetVertexShader(vertexShaderWanted) != D3D_OK) return false;
    vertexShaderBound = vertexShaderWanted;
  }
  if (fvfWanted != fvfBound || fvfWanted == 0 || forceShaderAndFormat) {
    Result r = D3D_OK;
    if (vertexShaderWanted) {
      r = d->SetVertexDeclaration(mesh->vertexDeclaration);
    } else if (mesh->fvf != 0) {
      r = d->SetFVF(mesh->fvf);
    } else {
      // Setting the declaration leaves no FVF in force on this device (a
      // following SetFVF(0) would take the declaration off again).
      r = d->SetVertexDeclaration(mesh->vertexDeclaration);
    }
    if (r != D3D_OK) return false;
    fvfBound = fvfWanted;
  }
  forceShaderAndFormat = 0;
  return true;
}

void ObjectManager::InvalidateRenderCache() {
  textureKeyWanted = textureKeyBound = kTextureKeyUnknown;
  stagesEnabled = 0;
  vertexShaderWanted = vertexShaderBound = nullptr;
  fvfWanted = fvfBound = 0;
  forceShaderAndFormat = forceStreams = 1;
  RestoreCullMode();
}

void ObjectManager::InvalidateRenderCacheIfDevice() {
  if (TheDevice()) InvalidateRenderCache();
}

void ObjectManager::RestoreCullMode() {
  cullModeInForce = defaultCullMode;
  if (Device* d = TheDevice()) RS(d, D3DRS_CULLMODE, cullModeInForce);
  cache.culling = 0xFF;
  cache.cullDirection = -1;
}

void ObjectManager::SetShadowVolumeStates() {
  Device* d = TheDevice();
  if (d == nullptr) return;
  RS(d, D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(0.1f));
  RS(d, D3DRS_ZWRITEENABLE, 0);
  RS(d, D3DRS_STENCILENABLE, 1);
  RS(d, D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  RS(d, D3DRS_STENCILREF, 1);
  RS(d, D3DRS_STENCILMASK, 0xFFFFFFFFu);
  RS(d, D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
  RS(d, D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  RS(d, D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  RS(d, D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  RS(d, D3DRS_ALPHABLENDENABLE, 1);
  RS(d, D3DRS_SRCBLEND, D3DBLEND_ZERO);
  RS(d, D3DRS_DESTBLEND, D3DBLEND_ONE);
  RS(d, D3DRS_FOGENABLE, 0);
  cache.fog = 0;
}

bool ObjectManager::DrawShadowVolumes(int32_t count, FrameData** frames, MeshData* mesh) {
  bool ok = true;
  if (frames == nullptr) return mesh ? DrawMesh(mesh) : true;
  for (int32_t f = 0; f < count; ++f)
    if (frames[f] && frames[f]->shadowMesh) ok = DrawMesh(frames[f]->shadowMesh) && ok;
  return ok;
}

bool ObjectManager::DrawShadowVolumesTwoSided(int32_t count, FrameData** frames, MeshData* mesh) {
  Device* d = TheDevice();
  if (d == nullptr) return false;
  RS(d, D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
  RS(d, D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  cullModeInForce = D3DCULL_CCW;
  cache.culling = 0xFF;
  bool ok = DrawShadowVolumes(count, frames, mesh);
  RS(d, D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
  RS(d, D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  cullModeInForce = D3DCULL_CW;
  cache.culling = 0xFF;
  ok = DrawShadowVolumes(count, frames, mesh) && ok;
  cullModeInForce = D3DCULL_CCW;
  cache.culling = 0xFF;
  return ok;
}

void ObjectManager::RestoreShadowStates() {
  Device* d = TheDevice();
  if (d == nullptr) return;
  RS(d, D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  RS(d, D3DRS_CULLMODE, D3DCULL_CCW);
  RS(d, D3DRS_STENCILENABLE, 0);
  RS(d, D3DRS_ALPHABLENDENABLE, 0);
  RS(d, D3DRS_ZWRITEENABLE, 1);
  RS(d, D3DRS_DEPTHBIAS, 0);
  RS(d, D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

}  // namespace engine::model
