/*
 * Writes the drawing state a mesh carries (flags, materials, texture stages, shader and effect
 * pointers) and fills its stages or material groups with textures found by file name. A texture
 * load runs from LoadMeshTextures through FindTextureFile and TryImage to the functions held in
 * gImages, so SetImageEntries has to come first or no image is found. Two kinds of scope object
 * act on that path while open: one resolves the letter case of names, the other limits how often a
 * missing texture is traced. Both are reached through file-wide pointers that the outermost scope
 * sets and clears.
 */
#include "engine/model/mesh_render.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ascii.h"
#include "engine/core/caller_numbers.h"
#include "engine/display/display_setup.h"
#include "engine/model/mesh_data.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"

namespace engine::model {

namespace {

// Its function pointers start null, so each call through it below tests the pointer it needs
// first.
ImageEntries gImages;

using platform::gfx::D3DTA_DIFFUSE;
using platform::gfx::D3DTA_TEXTURE;
using platform::gfx::D3DTOP_MODULATE;

// Names and folders are read up to 259 characters, and a joined path is cut to 260 before it
// reaches the image loader.
constexpr size_t kMaxPath = 260;

// Calls set on each group's material when the mesh has groups, otherwise on the mesh's own
// material. It also turns materialOn on, so every material setter built on it has that side
// effect.
template <typename Setter>
void ForEachMaterial(MeshData* mesh, Setter set) {
  if (mesh == nullptr) return;
  mesh->materialOn = 1;
  if (mesh->materialGroupCount != 0 && mesh->materialGroups != nullptr) {
    for (int32_t g = 0; g < mesh->materialGroupCount; ++g) set(mesh->materialGroups[g].groupMaterial);
  } else {
    set(mesh->material);
  }
}

// Gives null for a missing mesh, a mesh without stages or a number outside 0 to stageCount - 1,
// which lets the stage setters ignore such calls with one test.
TextureStageData* Stage(MeshData* mesh, int32_t n) {
  if (mesh == nullptr || mesh->stages == nullptr || n < 0 || n >= mesh->stageCount) return nullptr;
  return &mesh->stages[n];
}

// The name is resolved before it is cut, since resolving may change the path. A result of 0 means
// no image, also when no loader is set.
int32_t TryImage(std::string path, int32_t divisor) {
  if (gImages.loadOrFindImage == nullptr) return 0;
  path = ResolveModelName(path);
  if (path.size() > kMaxPath) path.resize(kMaxPath);
  return gImages.loadOrFindImage(path.c_str(), divisor);
}

// Control characters count as separators too, so a bare name never holds one. The cast keeps bytes
// of 128 and above from turning negative where char is signed and passing as control characters.
bool IsSeparator(char c) { return c == '\\' || c == '/' || static_cast<unsigned char>(c) < 32; }

const ColorValue kWhite{1, 1, 1, 1};

}  // namespace

bool StaysInsideFolder(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Runs one step past the last character so that the final part is checked as well: in "tex/.."
  // the part starting at 4 is only compared at i = 6. A part such as "..a" passes, as only exactly
  // two dots are refused.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && static_cast<unsigned char>(name[i]) < 32) return false;
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
      start = i + 1;
    }
  }
  return true;
}

void CopyTextureStage(TextureStageData& to, const TextureStageData& from) {
  std::memcpy(to.fileName, from.fileName, sizeof to.fileName);
  to.imageNumber = from.imageNumber;
  // Copied as a plain pointer with no reference taken; only ownTexture below is counted.
  to.texture = from.texture;
  // A stage releases its own texture when it goes: a copy holds a reference
  // of its own, so that the two stages never release one reference twice.
  if (to.ownTexture != from.ownTexture) {
    if (to.ownTexture) to.ownTexture->Release();
    to.ownTexture = from.ownTexture;
    if (to.ownTexture) to.ownTexture->AddRef();
  }
  to.stage = from.stage;
  to.colourOp = from.colourOp;
  to.colourArg1 = from.colourArg1;
  to.colourArg2 = from.colourArg2;
  to.addressU = from.addressU;
  to.addressV = from.addressV;
  to.magFilter = from.magFilter;
  to.minFilter = from.minFilter;
  to.mipFilter = from.mipFilter;
  to.texCoordMode = from.texCoordMode;
  to.stageWord1 = from.stageWord1;
  to.stageWord2 = from.stageWord2;
}

// ---- Render settings ----------------------------------------------------------
void SetMeshWireframe(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->wireframe = on;
}
void SetMeshTransparency(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->transparency = on;
}
void SetMeshAlphaTestLevel(MeshData* mesh, int32_t level) {
  if (mesh) mesh->alphaTestLevel = level;
}
void SetMeshCullMode(MeshData* mesh, int32_t value) {
  if (mesh == nullptr) return;
  if (value <= 0) {
    // cullDirection stays as it was, so SetMeshCulling can turn culling on again with the last
    // direction set.
    mesh->culling = 0;
  } else {
    mesh->cullDirection = value;
    mesh->culling = 1;
  }
}
void SetMeshCulling(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->culling = on;
}
void SetMeshDepthTest(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->depthTest = on;
}
void SetMeshDepthWrite(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->depthWrite = on;
}
void SetMeshDepthBias(MeshData* mesh, uint8_t on, float slopeScaleBias, float depthBias) {
  if (mesh == nullptr) return;
  mesh->depthBiasOn = on;
  mesh->slopeScaleBias = slopeScaleBias;
  mesh->depthBias = depthBias;
}
void SetMeshLighting(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->lighting = on;
}
void SetMeshFog(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->fog = on;
}
void SetMeshAmbient(MeshData* mesh, uint8_t on) {
  if (mesh) mesh->ambient = on;
}
void SetMeshGhost(MeshData* mesh, uint8_t on, int32_t mode) {
  if (mesh == nullptr) return;
  mesh->ghost = on;
  if (mode != -1) mesh->ghostMode = mode;
}
void HideMesh(MeshData* mesh) {
  if (mesh) mesh->visible = 0;
}
void ShowMesh(MeshData* mesh) {
  if (mesh) mesh->visible = 1;
}
void SetMeshStageFilter(MeshData* mesh, int32_t stage, int32_t filter) {
  // Stored one higher than the caller's number because Direct3D counts 0 as no filter: 0 becomes 1
  // (point), 2 becomes 3 (anisotropic). SaturatingAdd is there because a plain + 1 would overflow
  // at the largest int32_t. The mip filter is not touched.
  if (TextureStageData* s = Stage(mesh, stage)) s->magFilter = s->minFilter = SaturatingAdd(filter, 1);
}
void SetMeshFilter(MeshData* mesh, int32_t filter) { SetMeshStageFilter(mesh, 0, filter); }
void SetMeshStageAddressing(MeshData* mesh, int32_t stage, int32_t addressMode, int32_t mipFilter) {
  if (TextureStageData* s = Stage(mesh, stage)) {
    s->addressU = s->addressV = addressMode;
    // Stored as given, without the + 1 that SetMeshStageFilter adds, so callers pass the final
    // value here.
    s->mipFilter = mipFilter;
  }
}
void SetMeshAddressing(MeshData* mesh, int32_t addressMode, int32_t mipFilter) {
  SetMeshStageAddressing(mesh, 0, addressMode, mipFilter);
}

// ---- Materials -------------------------------------------------------------------
void ARGBToColour(uint32_t argb, ColorValue* colour) {
  if (colour == nullptr) return;
  // Each byte maps from 0..255 to 0..1: 0x80FF0000 gives r = 1, g = 0, b = 0 and a = 128/255,
  // about 0.5.
  colour->r = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  colour->g = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  colour->b = static_cast<float>(argb & 0xFF) / 255.0f;
  colour->a = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}
void SetDefaultMaterial(Material* material) {
  if (material == nullptr) return;
  material->diffuse = material->ambient = kWhite;
  material->specular = material->emissive = ColorValue{0, 0, 0, 0};
  material->power = 10.0f;
}
void SetMeshMaterialDiffuse(MeshData* mesh, uint32_t colour) {
  ForEachMaterial(mesh, [&](Material& m) { ARGBToColour(colour, &m.diffuse); });
}
void SetMeshMaterialAmbient(MeshData* mesh, uint32_t colour) {
  ForEachMaterial(mesh, [&](Material& m) { ARGBToColour(colour, &m.ambient); });
}
void SetMeshMaterialSpecular(MeshData* mesh, uint32_t colour) {
  ForEachMaterial(mesh, [&](Material& m) { ARGBToColour(colour, &m.specular); });
}
void SetMeshMaterialEmissive(MeshData* mesh, uint32_t colour) {
  ForEachMaterial(mesh, [&](Material& m) { ARGBToColour(colour, &m.emissive); });
}
void SetMeshMaterialPower(MeshData* mesh, float power) {
  ForEachMaterial(mesh, [&](Material& m) { m.power = power; });
}
void SetMeshAlpha(MeshData* mesh, float percent) {
  if (mesh == nullptr) return;
  // A NaN fails this test and so turns alpha off, like 100 and above. The old alphaFactor is kept
  // in that case.
  if (percent < 100.0f) {
    // The alpha goes in the top byte of an 0xAARRGGBB value and the colour bits stay 0.
    mesh->alphaFactor = ChannelOfPercent(percent) << 24;
    mesh->alphaOn = 1;
    // Overwrites the groups' materials with the mesh's own, so colours set on single groups before
    // this call are replaced.
    CopyMaterialToGroups(mesh);
  } else {
    mesh->alphaOn = 0;
  }
}
void CopyMaterialToGroups(MeshData* mesh) {
  if (mesh == nullptr || mesh->materialGroups == nullptr) return;
  for (int32_t g = 0; g < mesh->materialGroupCount; ++g) mesh->materialGroups[g].groupMaterial = mesh->material;
}

// ---- Textures ----------------------------------------------------------------------
void SetImageEntries(const ImageEntries& entries) { gImages = entries; }
const ImageEntries& GetImageEntries() { return gImages; }

namespace {
// Points into the outermost open ModelNameScope, and is null while none is open.
platform::os::PathCaseResolver* gNameResolver = nullptr;
}  // namespace

ModelNameScope::ModelNameScope() {
  // An inner scope leaves the outer resolver in place and does not become owner, so its destructor
  // clears nothing. Scopes therefore have to close in the reverse order of opening.
  if (gNameResolver != nullptr) return;
  gNameResolver = &resolver_;
  owner_ = true;
}
ModelNameScope::~ModelNameScope() {
  if (owner_) gNameResolver = nullptr;
}

// The outermost open scope, whose file name and list of traced names TraceMissingTexture uses. It
// is taken and given back by the same owner rule as gNameResolver.
MissingTextureScope* gMissingTextures = nullptr;

MissingTextureScope::MissingTextureScope(std::string file) : modelFile(std::move(file)) {
  if (gMissingTextures != nullptr) return;
  gMissingTextures = this;
  owner_ = true;
}
MissingTextureScope::~MissingTextureScope() {
  if (owner_) gMissingTextures = nullptr;
}

namespace {

// A texture a model names that no file gave: traced once a scope.
void TraceMissingTexture(const char* name, const char* folder) {
  // Leaves before the name is recorded when tracing is off, so a name is listed as seen only once
  // it has really been traced.
  if (name == nullptr || name[0] == 0 || !platform::os::TraceEnabled(platform::os::TraceArea::kModel)) return;
  const std::string texture(name, strnlen(name, kMaxPath - 1));
  std::string asker = "a model";
  if (MissingTextureScope* scope = gMissingTextures) {
    // Names are compared exactly, so two spellings that differ in letter case are traced
    // separately.
    for (const std::string& seen : scope->traced)
      if (seen == texture) return;
    scope->traced.push_back(texture);
    asker = "model \"" + scope->modelFile + "\"";
  }
  const std::string where =
      folder != nullptr && folder[0] != 0 ? " (looked for in \"" + std::string(folder) + "\")" : "";
  platform::os::Trace(platform::os::TraceArea::kModel,
                      "texture \"" + texture + "\" not found" + where + ", asked for by " + asker);
}

}  // namespace

std::string ResolveModelName(const std::string& path) {
  return gNameResolver != nullptr ? gNameResolver->Resolve(path) : path;
}

// Tries up to four paths and returns the first that loads. For "sub\wall.bmp" in folder "m/" these
// are "m/wall.bmp", "m/wall.dds", "m/sub/wall.bmp" and last "wall.bmp" without a folder.
int32_t FindTextureFile(const char* fileName, const char* folder, int32_t divisor) {
  if (fileName == nullptr || fileName[0] == 0) return 0;
  // strnlen bounds the read, so a name that fills its array without a closing zero is not read
  // past 259 characters.
  const std::string name(fileName, strnlen(fileName, kMaxPath - 1));
  const std::string base = folder ? std::string(folder, strnlen(folder, kMaxPath - 1)) : std::string();
  size_t cut = 0;
  for (size_t i = 0; i < name.size(); ++i)
    if (IsSeparator(name[i])) cut = i + 1;
  const std::string bare = name.substr(cut);
  // A bare name of dots names the folder or its parent, never a texture.
  if (bare.empty() || bare == "." || bare == "..") return 0;
  // Any number but 0 counts as found, negative ones included.
  if (const int32_t n = TryImage(base + bare, divisor)) return n;
  // The next try swaps the last four characters, taken as a dot and a three-letter extension, for
  // ".dds". With four characters or fewer no stem would be left, and the search ends here without
  // the later tries.
  if (bare.size() <= 4) return 0;
  if (const int32_t n = TryImage(base + bare.substr(0, bare.size() - 4) + ".dds", divisor)) return n;
  // The name as stored, with its own sub-folders, only inside the model's
  // folder; the bare name already covers a name without sub-folders.
  if (cut != 0 && StaysInsideFolder(name)) {
    std::string inside = name;
    std::replace(inside.begin(), inside.end(), '\\', '/');
    if (const int32_t n = TryImage(base + inside, divisor)) return n;
  }
  return TryImage(bare, divisor);
}

int32_t FindTextureFileNoFlags(const char* fileName, const char* folder) {
  return FindTextureFile(fileName, folder, 0);
}

std::string LightMapPageSet(const std::string& pagePath) {
  // Only '/' is looked for, so the path must already use it. "maps/3.dds" gives "maps/0.dds", and
  // "3.dds" gives "0.dds".
  const size_t slash = pagePath.find_last_of('/');
  return (slash == std::string::npos ? std::string() : pagePath.substr(0, slash + 1)) + "0.dds";
}

void FinishLightMapPageBuilds(const std::string& name, const std::string& folder) {
  size_t cut = 0;
  for (size_t i = 0; i < name.size(); ++i)
    if (IsSeparator(name[i])) cut = i + 1;
  // These mirror the places FindTextureFile reads from: the model's folder, no folder, and the
  // name's own sub-folder if it stays inside. A change to the tries there needs the same change
  // here.
  std::vector<std::string> folders = {folder, ""};
  if (cut != 0 && StaysInsideFolder(name)) folders.push_back(folder + name.substr(0, cut));
  for (const std::string& in : folders)
    platform::os::FinishFilesTogether(LightMapPageSet(platform::os::NativePath(in + "0.dds")));
}

namespace {

// A lightmap page is the first stage, drawn with the second coordinate set.
void FinishLightMapPages(const TextureStageData& stage, const char* folder, int32_t index) {
  // Both tests on the stage come first because every other texture would pay for the file work
  // below without need.
  if (index != 0 || stage.texCoordMode != 11 || stage.fileName[0] == 0) return;
  FinishLightMapPageBuilds(std::string(stage.fileName, strnlen(stage.fileName, sizeof stage.fileName)),
                           folder ? std::string(folder, strnlen(folder, kMaxPath - 1)) : std::string());
}

}  // namespace

// Works in one of two ways. With materialGroupsOn each group gets a texture by its name and the
// mesh ends up with at most one new stage; prefix is ignored there. Otherwise each existing stage
// is looked up by its own file name.
void LoadMeshTextures(MeshData* mesh, const char* folder, int32_t loadMode, int32_t divisor, const char* prefix) {
  if (mesh == nullptr) return;
  if (mesh->materialGroupsOn) {
    bool stageMade = false;
    for (int32_t g = 0; mesh->materialGroups && g < mesh->materialGroupCount; ++g) {
      MaterialGroupData& group = mesh->materialGroups[g];
      const int32_t n = FindTextureFile(group.groupName, folder, divisor);
      if (n != 0) {
        // The white diffuse leaves the texture's colours unchanged when the two are multiplied.
        if (loadMode == 0) group.groupMaterial.diffuse = kWhite;
        group.groupTexture = gImages.getImageTexture ? gImages.getImageTexture(n) : nullptr;
      } else {
        group.groupTexture = nullptr;
        TraceMissingTexture(group.groupName, folder);
      }
      // Runs for groups without a texture too, and after the diffuse change above, so in mode 0 a
      // textured group gets white ambient as well.
      if (loadMode != 2 && loadMode != 3 && loadMode != 5) group.groupMaterial.ambient = group.groupMaterial.diffuse;
      // Only the first group whose image is found supplies the stage. If the allocation fails, the
      // old stages remain and the next group found tries again.
      if (n != 0 && !stageMade) {
        auto* stage = new (std::nothrow) TextureStageData[1];
        if (stage != nullptr) {
          stage[0].imageNumber = n;
          stage[0].colourOp = static_cast<int32_t>(D3DTOP_MODULATE);
          stage[0].colourArg1 = static_cast<int32_t>(D3DTA_TEXTURE);
          // The old stages go only once the new one exists, so the mesh is never left with a
          // dangling array.
          delete[] mesh->stages;
          mesh->stages = stage;
          mesh->stageCount = 1;
          stageMade = true;
        }
      }
    }
    if (loadMode == 5) mesh->materialOn = 1;
    return;
  }
  for (int32_t s = 0; mesh->stages && s < mesh->stageCount; ++s) {
    TextureStageData& stage = mesh->stages[s];
    // Must come before the lookup below, which may read the page from one of the folders being
    // finished.
    FinishLightMapPages(stage, folder, s);
    const bool prefixed = prefix != nullptr && prefix[0] != 0 && StartsWithNoCaseAscii(stage.fileName, prefix);
    const int32_t n = FindTextureFile(stage.fileName, folder, prefixed ? 0 : divisor);
    if (n != 0) {
      stage.imageNumber = n;
      stage.texture = gImages.getImageTexture ? gImages.getImageTexture(n) : nullptr;
      if (loadMode == 4) {
        // In mode 4 later stages get their texture but keep their operation and arguments.
        if (s == 0) {
          stage.colourOp = static_cast<int32_t>(D3DTOP_MODULATE);
          stage.colourArg1 = static_cast<int32_t>(D3DTA_TEXTURE);
          stage.colourArg2 = static_cast<int32_t>(D3DTA_DIFFUSE);
        }
      } else if (loadMode == 3) {
        stage.colourArg1 = static_cast<int32_t>(D3DTA_TEXTURE);
      } else if (loadMode != 2) {
        stage.colourOp = static_cast<int32_t>(D3DTOP_MODULATE);
        stage.colourArg1 = static_cast<int32_t>(D3DTA_TEXTURE);
        mesh->material.diffuse = kWhite;
      }
    } else {
      // Clearing both fields keeps the stage from drawing with a texture of an earlier load.
      stage.imageNumber = 0;
      stage.texture = nullptr;
      TraceMissingTexture(stage.fileName, folder);
    }
    // Inside the loop, so a mesh without stages keeps its ambient colour; otherwise it follows
    // diffuse whether or not the texture was found.
    if (loadMode != 2 && loadMode != 3 && loadMode != 4) mesh->material.ambient = mesh->material.diffuse;
  }
}

void LoadMeshTexturesFromFolder(MeshData* mesh, const char* folder, int32_t loadMode, int32_t divisor) {
  LoadMeshTextures(mesh, folder, loadMode, divisor, nullptr);
}
void LoadMeshTexturesFromFolder(MeshData* mesh, const char* folder, int32_t loadMode) {
  LoadMeshTextures(mesh, folder, loadMode, 0, nullptr);
}

void ReleaseMeshImages(MeshData* mesh) {
  if (mesh == nullptr || gImages.deleteImage == nullptr || mesh->stages == nullptr) return;
  if (mesh->materialGroupsOn) {
    // A mesh with groups records one image number, in the stage LoadMeshTextures made, and any
    // number but 0 is deleted.
    if (mesh->stageCount > 0 && mesh->stages[0].imageNumber != 0) gImages.deleteImage(mesh->stages[0].imageNumber);
    return;
  }
  // Without groups only negative numbers are deleted; images with positive numbers are left alone.
  for (int32_t s = 0; s < mesh->stageCount; ++s)
    if (mesh->stages[s].imageNumber < 0) gImages.deleteImage(mesh->stages[s].imageNumber);
}

void CopyMeshTextures(MeshData* target, const MeshData* source) {
  if (target == nullptr || source == nullptr || target->stages == nullptr || source->stages == nullptr) return;
  // The target's array only grows. With 3 target stages and 1 source stage, stages 1 and 2 keep
  // what they had. A target with no stage array at all gets nothing.
  if (target->stageCount < source->stageCount) {
    auto* stages = new (std::nothrow) TextureStageData[static_cast<size_t>(source->stageCount)];
    if (stages == nullptr) return;
    delete[] target->stages;
    target->stages = stages;
    target->stageCount = source->stageCount;
  }
  for (int32_t s = 0; s < source->stageCount; ++s) CopyTextureStage(target->stages[s], source->stages[s]);
}

void CopyMeshSettings(MeshData* target, const MeshData* source) {
  if (target == nullptr || source == nullptr) return;
  target->alphaOn = source->alphaOn;
  target->ambient = source->ambient;
  target->culling = source->culling;
  target->fog = source->fog;
  target->ghost = source->ghost;
  target->lighting = source->lighting;
  target->pixelShaderOn = source->pixelShaderOn;
  target->effectSkinned = source->effectSkinned;
  target->transparency = source->transparency;
  target->materialGroupsOn = source->materialGroupsOn;
  target->materialOn = source->materialOn;
  target->material = source->material;
  target->shaderOn = source->shaderOn;
  target->effectShared = source->effectShared;
  target->wireframe = source->wireframe;
  target->depthBiasOn = source->depthBiasOn;
  target->depthTest = source->depthTest;
  target->depthWrite = source->depthWrite;
  target->alphaFactor = source->alphaFactor;
  target->alphaTestLevel = source->alphaTestLevel;
  // Counts describe the target's own arrays: a count above what its array
  // holds would make every walk over the groups or frames read past it.
  if (target->materialGroups != nullptr)
    target->materialGroupCount = std::min(source->materialGroupCount, target->materialGroupCount);
  // With 5 source frames and 3 in the target the count stays 3; with 2 in the source it drops to 2
  // and the third is no longer walked.
  if (target->animationFrames != nullptr)
    target->animationFrameCount = std::min(source->animationFrameCount, target->animationFrameCount);
  target->mipLodBias = source->mipLodBias;
  target->slopeScaleBias = source->slopeScaleBias;
  target->depthBias = source->depthBias;
  // Has to follow the copies of material and group count, as it writes the new material into that
  // many groups.
  CopyMaterialToGroups(target);
}

// Swaps bare pointers and neither takes nor releases a reference; ownTexture is not changed. With
// from null, entries that have no texture are the ones that receive to.
void ReplaceMeshTextureRef(MeshData* mesh, const platform::gfx::Texture* from, platform::gfx::Texture* to) {
  if (mesh == nullptr) return;
  for (int32_t s = 0; mesh->stages && s < mesh->stageCount; ++s)
    if (mesh->stages[s].texture == from) mesh->stages[s].texture = to;
  // A model's material groups draw with textures of their own.
  for (int32_t g = 0; mesh->materialGroups && g < mesh->materialGroupCount; ++g)
    if (mesh->materialGroups[g].groupTexture == from) mesh->materialGroups[g].groupTexture = to;
}

// ---- Shaders and effects ---------------------------------------------------------------
void RemoveMeshEffect(MeshData* mesh) {
  if (mesh == nullptr || mesh->effect == nullptr) return;
  // An fvf of 0 beside a kept baseFvf marks a mesh whose vertices are no longer in their original
  // format. It is rebuilt before the effect goes, for shared and own effects alike.
  if (mesh->fvf == 0 && mesh->baseFvf != 0) RebuildMeshInOriginalFVF(mesh);
  // A shared effect is only forgotten and the mesh's shaders stay. An effect of the mesh's own is
  // deleted together with its vertex shader and declaration.
  if (mesh->effectShared) {
    mesh->effect = nullptr;
  } else {
    DeleteMeshEffect(mesh);
    ReleaseMeshShaders(mesh);
    mesh->pixelShaderOn = 0;
  }
  mesh->effectShared = 0;
  mesh->effectFile[0] = 0;
}

void DropMeshEffectRef(MeshData* mesh, const cSpecialEffect* effect) {
  if (mesh == nullptr || effect == nullptr || mesh->effect != effect) return;
  // Set first so that RemoveMeshEffect takes its shared branch and does not delete an effect that
  // belongs to another.
  mesh->effectShared = 1;
  RemoveMeshEffect(mesh);
}

// Each pointer is nulled after its release, so a second call releases nothing twice. The pixel
// shader is not part of this; ClearMeshPixelShader handles it.
void ReleaseMeshShaders(MeshData* mesh) {
  if (mesh == nullptr) return;
  mesh->shaderOn = 0;
  if (mesh->vertexShader) mesh->vertexShader->Release();
  mesh->vertexShader = nullptr;
  if (mesh->vertexDeclaration) mesh->vertexDeclaration->Release();
  mesh->vertexDeclaration = nullptr;
}

void SetMeshPixelShader(MeshData* mesh, platform::gfx::PixelShader* shader) {
  if (mesh == nullptr) return;
  mesh->pixelShaderOn = 1;
  HoldInterface(&mesh->pixelShader, shader);
}
void ClearMeshPixelShader(MeshData* mesh) {
  if (mesh == nullptr) return;
  // The type is spelled out because nullptr alone gives the template nothing to deduce it from.
  HoldInterface<platform::gfx::PixelShader>(&mesh->pixelShader, nullptr);
  mesh->pixelShaderOn = 0;
}

namespace {
// False without a device or when the query fails; callers test this before reading caps, which are
// not filled in otherwise.
bool DeviceCaps(platform::gfx::Caps* caps) {
  platform::gfx::Device* device = engine::display::GetDirect3DDevice();
  return device != nullptr && device->GetDeviceCaps(caps) == platform::gfx::D3D_OK;
}
}  // namespace

bool HasVertexShader1_1() {
  platform::gfx::Caps caps;
  // Direct3D packs a vertex shader version as 0xFFFE, major byte, minor byte, so above 0xFFFE0100
  // (1.0) means 1.1 or later.
  return DeviceCaps(&caps) && caps.vertexShaderVersion > 0xFFFE0100u;
}
bool HasPixelShader1_1() {
  platform::gfx::Caps caps;
  // Pixel shader versions use 0xFFFF as the upper half, so 0xFFFF0101 is 1.1 and this test
  // includes it.
  return DeviceCaps(&caps) && caps.pixelShaderVersion >= 0xFFFF0101u;
}

}  // namespace engine::model
