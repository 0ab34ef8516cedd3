// Per-mesh render settings, materials, texture stages, shaders and effects,
// and the loading of a mesh's textures from the names its model file gave.
// None of these draws: the object manager reads the settings when it draws
// the mesh and turns them into device states through its render-state
// cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/object_data.h"
#include "platform/os/files.h"

namespace engine::model {

// ---- Render settings ----------------------------------------------------------
void SetMeshWireframe(MeshData* mesh, uint8_t on);
void SetMeshTransparency(MeshData* mesh, uint8_t on);
void SetMeshAlphaTestLevel(MeshData* mesh, int32_t level);
// value <= 0 turns culling off and keeps the direction; value > 0 is the
// direction (2 counter-clockwise, 3 clockwise, others the engine's default).
void SetMeshCullMode(MeshData* mesh, int32_t value);
void SetMeshCulling(MeshData* mesh, uint8_t on);
void SetMeshDepthTest(MeshData* mesh, uint8_t on);
void SetMeshDepthWrite(MeshData* mesh, uint8_t on);
void SetMeshDepthBias(MeshData* mesh, uint8_t on, float slopeScaleBias, float depthBias);
void SetMeshLighting(MeshData* mesh, uint8_t on);
void SetMeshFog(MeshData* mesh, uint8_t on);
void SetMeshAmbient(MeshData* mesh, uint8_t on);
// mode -1 keeps the current ghost mode.
void SetMeshGhost(MeshData* mesh, uint8_t on, int32_t mode);
void HideMesh(MeshData* mesh);
void ShowMesh(MeshData* mesh);
// Stages at or above the mesh's stage count are ignored. filter: 0 point,
// 1 linear, 2 anisotropic.
void SetMeshStageFilter(MeshData* mesh, int32_t stage, int32_t filter);
void SetMeshFilter(MeshData* mesh, int32_t filter);
void SetMeshStageAddressing(MeshData* mesh, int32_t stage, int32_t addressMode, int32_t mipFilter);
void SetMeshAddressing(MeshData* mesh, int32_t addressMode, int32_t mipFilter);

// ---- Materials (colours 0xAARRGGBB) -------------------------------------------
// With material groups the groups' materials change, not the mesh's own.
void SetMeshMaterialDiffuse(MeshData* mesh, uint32_t colour);
void SetMeshMaterialAmbient(MeshData* mesh, uint32_t colour);
void SetMeshMaterialSpecular(MeshData* mesh, uint32_t colour);
void SetMeshMaterialEmissive(MeshData* mesh, uint32_t colour);
void SetMeshMaterialPower(MeshData* mesh, float power);
// Below 100 percent: the alpha factor and alpha on; at 100 or more: off.
void SetMeshAlpha(MeshData* mesh, float percent);
void CopyMaterialToGroups(MeshData* mesh);
void ARGBToColour(uint32_t argb, ColorValue* colour);
void SetDefaultMaterial(Material* material);

// ---- Textures ------------------------------------------------------------------
// The image entries the object commands hand over (none set: no texture
// loads and no image is deleted).
struct ImageEntries {
  int32_t (*loadOrFindImage)(const char* fileName, int32_t divisor) = nullptr;
  platform::gfx::Texture* (*getImageTexture)(int32_t number) = nullptr;
  void (*deleteImage)(int32_t number) = nullptr;
  const char* (*getImageFileName)(int32_t number) = nullptr;
};
void SetImageEntries(const ImageEntries& entries);
// Copies one texture stage's settings and texture; a texture the stage owns
// is held by the copy with a reference of its own.
void CopyTextureStage(TextureStageData& to, const TextureStageData& from);
const ImageEntries& GetImageEntries();

// Names that model and effect files give (written on Windows, in any letter
// case and with '\') are found in any case while a scope is open: one scope
// per load, whose folder reads serve the whole load (a scope opened inside
// another uses the outer one's).
class ModelNameScope {
 public:
  ModelNameScope();
  ~ModelNameScope();
  ModelNameScope(const ModelNameScope&) = delete;
  ModelNameScope& operator=(const ModelNameScope&) = delete;

 private:
  platform::os::PathCaseResolver resolver_;
  bool owner_ = false;
};
// The path as it is on disk under the open scope; unchanged without one.
std::string ResolveModelName(const std::string& path);

// While a scope is open, each texture that LoadMeshTextures looks for and
// does not find is traced once on the model area, with its name and the
// model file that asked for it (a scope opened inside another uses the
// outer one's). Without a scope a missing texture is traced at each look.
class MissingTextureScope {
 public:
  explicit MissingTextureScope(std::string modelFile);
  ~MissingTextureScope();
  MissingTextureScope(const MissingTextureScope&) = delete;
  MissingTextureScope& operator=(const MissingTextureScope&) = delete;

  std::string modelFile;
  std::vector<std::string> traced;  // names already traced

 private:
  bool owner_ = false;
};

// Whether a name from a model file may be joined to the model's folder as it
// stands: relative (no leading separator, no drive letter), without control
// characters and without a ".." part, so that it names a file inside it.
bool StaysInsideFolder(const std::string& name);
// The image number of a texture that a model file names, looked for in the
// model's folder (folder ends with its separator); 0 when nothing loads.
// Names that would leave the folder (absolute, or with a ".." part) are
// only tried by their bare name.
int32_t FindTextureFile(const char* fileName, const char* folder, int32_t divisor);
int32_t FindTextureFileNoFlags(const char* fileName, const char* folder);
// The name of the set a lightmap build saves its pages as (the pages of one
// folder are one set): the folder's first page, whichever pages were written.
std::string LightMapPageSet(const std::string& pagePath);
// A lightmap page is read only once the build that saved it is whole: before
// the page name is looked for from folder (ending with its separator), a
// build killed while it put its pages in place is finished in each folder
// FindTextureFile may read the page from.
void FinishLightMapPageBuilds(const std::string& name, const std::string& folder);
// Load modes: 0 textures replace the diffuse colour, 2 keep the stages'
// operations and colours, 3 texture as first argument only, 4 stage 0
// modulates the diffuse colour, 5 as 0 with the material on (groups). A
// prefix (null: none) loads the stages whose names start with it at
// divisor 0.
void LoadMeshTextures(MeshData* mesh, const char* folder, int32_t loadMode, int32_t divisor, const char* prefix);
void LoadMeshTexturesFromFolder(MeshData* mesh, const char* folder, int32_t loadMode, int32_t divisor);
void LoadMeshTexturesFromFolder(MeshData* mesh, const char* folder, int32_t loadMode);
void ReleaseMeshImages(MeshData* mesh);
void CopyMeshTextures(MeshData* target, const MeshData* source);
void CopyMeshSettings(MeshData* target, const MeshData* source);
// Every stage and material group that draws with from draws with to
// instead (null: with none).
void ReplaceMeshTextureRef(MeshData* mesh, const platform::gfx::Texture* from, platform::gfx::Texture* to);

// ---- Shaders and effects --------------------------------------------------------
void RemoveMeshEffect(MeshData* mesh);
// A mesh that names the effect only lets go of it (the effect is another's,
// or already going): drawn by its own stages from then on.
void DropMeshEffectRef(MeshData* mesh, const cSpecialEffect* effect);
void ReleaseMeshShaders(MeshData* mesh);
void SetMeshPixelShader(MeshData* mesh, platform::gfx::PixelShader* shader);
void ClearMeshPixelShader(MeshData* mesh);
bool HasVertexShader1_1();
bool HasPixelShader1_1();

}  // namespace engine::model
