// The grids' drawing flags and the draw of every grid in the camera passes:
// each grid with its own states, and afterwards the states the rest of the
// frame relies on put back.
#include <algorithm>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/world/terrain/matrix.h"
#include "engine/world/terrain/matrix_internal.h"

namespace engine::matrix {

namespace {

using namespace platform::gfx;

// Source and destination blend of ghost modes 0..4.
constexpr uint32_t kGhostBlend[5][2] = {
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},   {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR}, {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
    {D3DBLEND_SRCALPHA, D3DBLEND_SRCALPHA}, {D3DBLEND_SRCCOLOR, D3DBLEND_DESTCOLOR},
};

// Any value other than exactly 1 turns the flag off, so 2 and -1 give 0 just as 0 does.
uint8_t Flag(int32_t value) { return value == 1 ? 1 : 0; }

// Runs change on the grid only when the number check passes, so a failed command leaves every grid
// as it was. The default for where is evaluated at the call, so it holds the calling command's
// name; passing it on keeps CheckedMatrix from taking Change as the name.
template <typename Fn>
void Change(int32_t id, Fn change, const char* where = __builtin_FUNCTION()) {
  if (MatrixData* grid = CheckedMatrix(id, where)) change(*grid);
}

// What one DrawMatrixList call keeps while it walks the grids.
struct PassStates {
  // Read from the device before the first grid is drawn, so it can be put back after a ghosted
  // grid and at the end of the pass.
  uint32_t fogColour = 0;
  uint32_t ambient = 0;
  // True while the device holds fog colour 0, which saves setting it again for a run of fogged
  // ghosts.
  bool fogColourZeroed = false;
  bool reflection = false;  // the mirrored pass of the reflection stencil mode
};

// Sets up the device for one grid. Blending depends on the order of steps: transparency is settled
// first, then ghosting overrides its blend. The pass record carries the fog colour's state from
// one grid to the next.
void SetGridStates(Device* d, const CoreData* core, MatrixData& grid, PassStates& pass) {
  d->SetRenderState(D3DRS_FILLMODE, grid.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  // Mirroring reverses the winding of the triangles, so the reflection pass has to cull the
  // opposite side to keep the same faces visible.
  d->SetRenderState(D3DRS_CULLMODE, !grid.cull ? D3DCULL_NONE : pass.reflection ? D3DCULL_CW : D3DCULL_CCW);
  d->SetRenderState(D3DRS_ZENABLE, grid.depthTest);
  if (core != nullptr && core->fogOn == 1) {
    d->SetRenderState(D3DRS_FOGENABLE, grid.fog);
    // A fogged ghost fades towards black, not the scene's fog colour. In ghost mode 0 a fully
    // fogged pixel then gives 0 * 1 + background * (1 - 0), leaving the background unchanged; a
    // coloured fog would be added on top of it.
    if (grid.fog && grid.ghost) {
      if (!pass.fogColourZeroed) d->SetRenderState(D3DRS_FOGCOLOR, 0);
      pass.fogColourZeroed = true;
    } else if (pass.fogColourZeroed) {
      d->SetRenderState(D3DRS_FOGCOLOR, pass.fogColour);
      pass.fogColourZeroed = false;
    }
  }
  // With the flag off the grid gets full white ambient; the scene's own value is put back once all
  // grids are drawn.
  d->SetRenderState(D3DRS_AMBIENT, grid.ambient ? pass.ambient : 0xFFFFFFFFu);
  if (grid.transparency) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The test passes only alpha above 0, so fully clear texels write neither colour nor depth.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
  } else {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  }
  // Must come after the transparency step, which would otherwise switch blending off again or
  // replace the factors. The alpha test stays as that step left it. A mode outside 0..4 never
  // indexes the table and leaves the blend factors as they are.
  if (grid.ghost) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    if (grid.ghostMode >= 0 && grid.ghostMode <= 4) {
      d->SetRenderState(D3DRS_SRCBLEND, kGhostBlend[grid.ghostMode][0]);
      d->SetRenderState(D3DRS_DESTBLEND, kGhostBlend[grid.ghostMode][1]);
    }
  }
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<uint32_t>(grid.addressMode));
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<uint32_t>(grid.addressMode));
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<uint32_t>(grid.filter));
  d->SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<uint32_t>(grid.filter));
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, static_cast<uint32_t>(grid.mipFilter));

  const Matrix world = position::WorldMatrix(grid.position);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetVertexShader(nullptr);
  d->SetFVF(kMatrixFvf);
  d->SetStreamSource(0, grid.vertices, 0, sizeof(MatrixVertex));
  d->SetIndices(grid.indices);

  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // Alpha comes from the texture alone, so the alpha of 128 in the vertex colour does not make a
  // textured grid half transparent.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Asked afresh at each draw, because the image may have been deleted or replaced since the last
  // one; the grid then lets go of its hold and draws untextured.
  gfx::Texture* texture = GridTexture(grid);
  d->SetTexture(0, texture == nullptr || grid.wireframe ? nullptr : texture);

  if (grid.light) {
    d->SetRenderState(D3DRS_LIGHTING, 1);
    // A white material passes the scene's light colours on without tinting them.
    Material white;
    white.diffuse = {1, 1, 1, 1};
    white.ambient = {1, 1, 1, 1};
    d->SetMaterial(&white);
  } else {
    d->SetRenderState(D3DRS_LIGHTING, 0);
  }
}

// The grid's triangles: at once from its one index buffer, or chunk by chunk
// from each chunk's first vertex.
void DrawTriangles(Device* d, CoreData* core, const MatrixData& grid) {
  // Each tile has four vertices and two triangles of its own, so 70 x 70 segments give 4,900
  // tiles, 19,600 vertices and 9,800 triangles.
  const int64_t tiles = grid.TileCount();
  const auto count = [core](uint32_t primitives) {
    if (core != nullptr) core->frameStatistics[0] += static_cast<int32_t>(primitives);
  };
  if (grid.indices != nullptr) {
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<uint32_t>(tiles * 4), 0,
                            static_cast<uint32_t>(tiles * 2));
    count(static_cast<uint32_t>(tiles * 2));
    return;
  }
  int64_t drawn = 0;
  const int64_t triangles = tiles * 2;
  for (IndexBuffer* chunk : grid.chunks) {
    // The last entry is null when the triangles fill the chunks exactly.
    if (chunk == nullptr) continue;
    // For 30,000 tiles (60,000 triangles) the chunks draw 21,844, 21,844 and 16,312 triangles.
    const int64_t y = std::min(triangles - drawn, kChunkTriangles);
    d->SetIndices(chunk);
    // Four vertices for two triangles make two per triangle, so the base vertex is 2 * drawn: 0,
    // 43,688 and 87,376 in that example. This offset lets 16-bit indices that start again at 0 in
    // each chunk reach vertices beyond 65,535.
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<int32_t>(2 * drawn), 0, static_cast<uint32_t>(2 * y), 0,
                            static_cast<uint32_t>(y));
    count(static_cast<uint32_t>(y));
    drawn += y;
  }
}

// Runs after each grid. Ambient and fog colour are left out, as DrawMatrixList puts them back once
// after its loop.
void RestoreStates(Device* d) {
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZENABLE, 1);
}

}  // namespace

void DrawMatrixList(int32_t pass) {
  MatrixState& s = State();
  Device* d = s.device;
  if (d == nullptr || s.grids.Empty()) return;
  PassStates states;
  d->GetRenderState(D3DRS_FOGCOLOR, &states.fogColour);
  d->GetRenderState(D3DRS_AMBIENT, &states.ambient);
  states.reflection = s.core != nullptr && s.core->stencilMode == 2 && s.core->passIndex == 1;
  // The mirrored pass of reflections draws no late-pass grid.
  if (pass == 1 && states.reflection) return;
  for (auto& entry : s.grids) {
    MatrixData& grid = *entry.item;
    // Each grid belongs to one pass: latePass 0 draws in pass 0, any other value in pass 1.
    if ((grid.latePass != 0) != (pass == 1)) continue;
    SetGridStates(d, s.core, grid, states);
    DrawTriangles(d, s.core, grid);
    RestoreStates(d);
  }
  d->SetRenderState(D3DRS_AMBIENT, states.ambient);
  d->SetRenderState(D3DRS_FOGCOLOR, states.fogColour);
}

// ---- Drawing flags -------------------------------------------------------------------
void SetMatrix(int32_t id, int32_t wireframe, int32_t transparency, int32_t cull, int32_t filter, int32_t light,
               int32_t fog, int32_t ambient) {
  Change(id, [&](MatrixData& g) {
    g.wireframe = Flag(wireframe);
    g.transparency = Flag(transparency);
    g.cull = Flag(cull);
    // Stored as given and handed to the device at the draw; 0 to 3 are already Direct3D's own
    // filter values.
    g.filter = filter;
    g.light = Flag(light);
    g.fog = Flag(fog);
    g.ambient = Flag(ambient);
  });
}

void SetMatrixWireframeOn(int32_t id) {
  Change(id, [](MatrixData& g) { g.wireframe = 1; });
}
void SetMatrixWireframeOff(int32_t id) {
  Change(id, [](MatrixData& g) { g.wireframe = 0; });
}
int32_t GetMatrixWireframe(int32_t id) {
  const MatrixData* grid = CheckedMatrix(id);
  return grid != nullptr ? grid->wireframe : 0;
}

void GhostMatrixOn(int32_t id) { GhostMatrixOn(id, 0); }
// Also moves the grid to the late pass, so the scene it blends with is already drawn.
void GhostMatrixOn(int32_t id, int32_t mode) {
  Change(id, [mode](MatrixData& g) {
    g.ghost = 1;
    g.ghostMode = mode;
    g.latePass = 1;
  });
}
// Clears latePass too, so a priority set earlier with SetMatrixPriority is lost.
void GhostMatrixOff(int32_t id) {
  Change(id, [](MatrixData& g) {
    g.ghost = 0;
    g.latePass = 0;
  });
}

// Shares latePass with ghosting: a flag of 0 on a ghosted grid moves it to the main pass while it
// stays ghosted.
void SetMatrixPriority(int32_t id, int32_t flag) {
  Change(id, [flag](MatrixData& g) { g.latePass = Flag(flag); });
}

void SetMatrixTextureMode(int32_t id, int32_t addressMode, int32_t mipFilter) {
  Change(id, [&](MatrixData& g) {
    // The cast turns negatives into large numbers, so one comparison rejects both ends; the mip
    // filter is then left alone as well.
    if (static_cast<uint32_t>(addressMode) > 2u) return;
    // Direct3D counts address modes from 1, so 0 (wrap) is stored as 1 and 2 (clamp) as 3.
    g.addressMode = addressMode + 1;
    g.mipFilter = mipFilter;
  });
}

}  // namespace engine::matrix
