/*
 * Loads shader effect files and feeds them what a mesh needs at draw time. LoadEffect tries
 * several places for a file that compiles, then MapEffectParameters ties the effect's parameters
 * to a table of engine slots, fetches or defers its textures and notes which vertex inputs its
 * passes read. PrepareEffectMesh uses those notes to widen a mesh's vertex layout, with tangent
 * data and bone weights where required. To draw, BeginEffect comes first and uploads matrices,
 * light, time and bones through the filled slots; then each pass is begun and ended, and EndEffect
 * closes the run. The slots hold handles of the currently loaded effect, so they are cleared
 * whenever another one replaces it.
 */
#include "engine/model/special_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/core/file_services.h"
#include "engine/display/display_setup.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_files.h"
#include "engine/model/tangent_space.h"
#include "engine/model/vertex_edit.h"
#include "platform/gfxutil/maths.h"
#include "platform/gfxutil/x_mesh_file.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"

namespace engine::model {

namespace gu = platform::gfxutil;
using platform::gfx::BaseTexture;
using platform::gfx::Device;
using platform::gfx::Vector4;
using platform::gfxutil::operator*;

namespace {

// Replaced when a load finds no file that compiles and some attempt left messages. A later
// success, or a failure without messages, leaves the old text standing until it is cleared.
std::string gLastErrors;
// Scratch space shared by all effects. It is refilled from the first entry for each upload, so
// entries beyond the current mesh's bone count may still hold another mesh's matrices; just the
// filled part is sent.
Matrix gBonePalette[kBonePaletteSize];

// The engine names a semantic binds, in the order they are compared.
struct SemanticName {
  const char* name;
  int32_t slot;
};
// Names are compared without regard to case and no two here are equal that way, so a name matches
// at most one entry. Several names may lead to the same slot, as "UIDirectional" and
// "directionalight" do.
constexpr SemanticName kBindOrder[] = {
    {"world", kSlotWorld},
    {"view", kSlotView},
    {"projection", kSlotProjection},
    {"worldview", kSlotWorldView},
    {"viewprojection", kSlotViewProjection},
    {"worldviewprojection", kSlotWorldViewProjection},
    {"worldviewit", kSlotWorldViewInverse},
    {"worldit", kSlotWorldInverse},
    {"viewit", kSlotViewInverse},
    {"WorldInverse", kSlotWorldInverse},
    {"WorldTranspose", kSlotWorldTranspose},
    {"WorldInverseTranspose", kSlotWorldInverseTranspose},
    {"ViewInverse", kSlotViewInverse},
    {"ViewTranspose", kSlotViewTranspose},
    {"ViewInverseTranspose", kSlotViewInverseTranspose},
    {"ProjectionTranspose", kSlotProjectionTranspose},
    {"ViewProjectionTranspose", kSlotViewProjectionTranspose},
    {"WorldViewProjectionTranspose", kSlotWorldViewProjectionTranspose},
    {"WorldViewInverse", kSlotWorldViewInverse},
    {"cameraposition", kSlotCameraPosition},
    {"eyeposition", kSlotEyePosition},
    {"UIDirectional", kSlotLightDirection},
    {"UIDirectionalInv", kSlotLightDirectionObject},
    {"UIPosition", kSlotLightPosition},
    {"directionalight", kSlotLightDirection},
    {"pointlight", kSlotLightPosition},
    {"spotlight", kSlotLightPosition},
    {"time", kSlotTime},
    {"sintime", kSlotSinTime},
    {"meshradius", kSlotMeshRadius},
    {"alphaoverride", kSlotAlphaOverride},
    {"bonematrixpalette", kSlotBonePalette},
};
// The order in which an unbind looks for the slot holding a handle.
constexpr int32_t kUnbindOrder[] = {1,  2,  3,  4,  5,  6,  9,  7,  8,  10, 16, 11, 17,
                                    12, 14, 15, 22, 23, 19, 20, 21, 25, 26, 27, 24, 28};

// The length test comes first, as the subtraction would otherwise start before the text.
bool EndsWithNoCase(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  return text.size() >= n && platform::os::CompareNoCase(text.c_str() + text.size() - n, ending, n) == 0;
}

// "fx/glow.fx" gives "fx"; a bare "glow.fx" and a file in the root, "/glow.fx", both give an empty
// string.
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// All four components count towards the length, so w matters: (2, 2, 0, 1) has length 3 and
// becomes about (0.67, 0.67, 0, 0.33). A zero vector comes back unchanged rather than being
// divided by zero.
Vector4 Normalised(const Vector4& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
  if (length == 0.0f) return v;
  return {v.x / length, v.y / length, v.z / length, v.w / length};
}

// Multiplies a row vector by the matrix, so the translation in row 3 takes effect in proportion to
// w: none for a direction with w 0, all of it for a point with w 1.
Vector4 Transformed(const Vector4& v, const Matrix& m) {
  Vector4 out;
  float* o = &out.x;
  for (int c = 0; c < 4; ++c) o[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
  return out;
}

// A matrix without an inverse, such as a world matrix with a zero scale, yields the identity, so
// callers get usable numbers and need no failure path.
Matrix Inverse(const Matrix& m) {
  Matrix out;
  if (!gu::MatrixInverse(&out, nullptr, m)) return gu::MatrixIdentity();
  return out;
}

// The text of the first of the named string annotations the parameter has.
std::string AnnotationText(const Effect& e, EffectHandle parameter, std::initializer_list<const char*> names) {
  std::string text;
  for (const char* name : names) {
    EffectHandle a = e.GetAnnotationByName(parameter, name);
    // An annotation that exists but cannot be read as a string is passed over for the next name;
    // one that holds an empty string ends the search.
    if (a != nullptr && e.GetString(a, &text)) return text;
  }
  return {};
}

// -1 means absent or unreadable. The texture loader treats sizes of zero or less as not asked for,
// so the result can be passed on unchecked.
int32_t AnnotationInt(const Effect& e, EffectHandle parameter, const char* name) {
  int32_t value = -1;
  EffectHandle a = e.GetAnnotationByName(parameter, name);
  if (a == nullptr || !e.GetInt(a, &value)) return -1;
  return value;
}

// The pixel of a layer at (x, y) of a size-w x size-h target, nearest.
uint32_t Sample(const platform::imagefile::DecodedImage& layer, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // The product is taken in 64 bits so large sizes do not overflow, and x below w keeps the result
  // below the layer's width. A layer 2 wide stretched to 4 gives columns 0, 0, 1, 1.
  const uint64_t sx = static_cast<uint64_t>(x) * layer.width / w;
  const uint64_t sy = static_cast<uint64_t>(y) * layer.height / h;
  return layer.pixels[static_cast<size_t>(sy * layer.width + sx)];
}

void FillRows(uint8_t* bits, int32_t pitch, const platform::imagefile::DecodedImage& layer, uint32_t w, uint32_t h) {
  for (uint32_t y = 0; y < h; ++y) {
    // The pitch counts bytes and may exceed the row's width, so the row start is found in bytes
    // before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * static_cast<size_t>(pitch));
    for (uint32_t x = 0; x < w; ++x) row[x] = Sample(layer, x, y, w, h);
  }
}

// A cube texture (edge: the width asked, else the file's) or a volume
// texture (the sizes asked, else the file's) of one level from an image
// file. A file that is not a cube map fills every face.
BaseTexture* LoadLayeredTexture(Device* device, const std::string& path, bool cube, int32_t width, int32_t height,
                                int32_t depth) {
  platform::imagefile::DecodedLayers file;
  if (device == nullptr || !platform::imagefile::DecodeLayersFile(ResolveModelName(path), &file) || file.layers.empty())
    return nullptr;
  // Sample does no bounds checks, so each layer must have a size and enough pixels for it before
  // anything is created.
  for (const auto& layer : file.layers)
    if (layer.width == 0 || layer.height == 0 || layer.pixels.size() < size_t{layer.width} * layer.height)
      return nullptr;
  // Zero and negative requests fall back to the file's own size. A positive request is capped at
  // the decoder's largest dimension.
  const auto pick = [](int32_t asked, uint32_t own) {
    return asked > 0 ? std::min<uint32_t>(static_cast<uint32_t>(asked), platform::imagefile::kMaxDimension) : own;
  };
  if (cube) {
    // A cube has one edge length, so the height and depth asked for play no part.
    const uint32_t edge = pick(width, file.layers[0].width);
    platform::gfx::CubeTexture* texture = nullptr;
    if (device->CreateCubeTexture(edge, 1, 0, platform::gfx::D3DFMT_A8R8G8B8, platform::gfx::D3DPOOL_MANAGED,
                                  &texture) != platform::gfx::D3D_OK)
      return nullptr;
    for (uint32_t face = 0; face < 6; ++face) {
      platform::gfx::LockedRect locked;
      if (texture->LockRect(face, 0, &locked, nullptr, 0) != platform::gfx::D3D_OK) continue;
      // A cube file with fewer than six layers repeats its first one for the missing faces.
      const auto& layer = file.layers[file.cube && face < file.layers.size() ? face : 0];
      FillRows(static_cast<uint8_t*>(locked.bits), locked.pitch, layer, edge, edge);
      texture->UnlockRect(face, 0);
    }
    return texture;
  }
  if (file.cube) return nullptr;
  const uint32_t w = pick(width, file.layers[0].width), h = pick(height, file.layers[0].height);
  // The layer list is known not to be empty, so the depth is at least 1 and the division below is
  // sound.
  const uint32_t d = pick(depth, static_cast<uint32_t>(file.layers.size()));
  platform::gfx::VolumeTexture* texture = nullptr;
  if (device->CreateVolumeTexture(w, h, d, 1, 0, platform::gfx::D3DFMT_A8R8G8B8, platform::gfx::D3DPOOL_MANAGED,
                                  &texture) != platform::gfx::D3D_OK)
    return nullptr;
  platform::gfx::LockedBox locked;
  if (texture->LockBox(0, &locked, nullptr, 0) == platform::gfx::D3D_OK) {
    for (uint32_t z = 0; z < d; ++z) {
      // Picks the nearest layer for each slice: 4 layers in a depth of 8 are used as 0, 0, 1, 1,
      // 2, 2, 3, 3, and 8 layers in a depth of 4 as 0, 2, 4, 6.
      const auto& layer = file.layers[static_cast<size_t>(uint64_t{z} * file.layers.size() / d)];
      FillRows(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(z) * static_cast<size_t>(locked.slicePitch),
               locked.rowPitch, layer, w, h);
    }
    texture->UnlockBox(0);
  }
  // The caller receives the reference from creation and has to release it.
  return texture;
}

// The effect's compiled file, tried at one path: false when there is no
// file there or it does not compile (its messages are kept then). The
// messages name the file part of the path, or sourceName when given.
bool CompileAt(std::unique_ptr<Effect>* out, const std::string& path, std::string* errors,
               const std::string& sourceName = std::string()) {
  if (path.empty()) return false;
  const std::string found = ResolveModelName(path);
  // A missing file returns before the messages are touched, so what an earlier candidate reported
  // survives later misses.
  if (!platform::os::FileExists(found)) return false;
  std::string messages;
  Device* device = engine::display::GetDirect3DDevice();
  std::unique_ptr<Effect> made;
  // With a source name given, the bytes are read here and compiled under that name, so the
  // messages speak of the original file and not of the temporary copy.
  if (sourceName.empty()) {
    made = Effect::CreateFromFile(device, found, &messages);
  } else if (const auto bytes = platform::os::ReadWholeFile(found)) {
    made = Effect::Create(device, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                          sourceName, &messages);
  }
  if (!made) {
    // An attempt that fails silently must not wipe out the messages of an earlier one.
    if (!messages.empty()) *errors = messages;
    return false;
  }
  *out = std::move(made);
  return true;
}

}  // namespace

const std::string& LastEffectErrorText() { return gLastErrors; }
void ClearLastEffectErrorText() { gLastErrors.clear(); }

// Meshes delete the effects they own through the deleter; it is set here,
// before any effect exists to be deleted.
cSpecialEffect::cSpecialEffect() { SetEffectDeleter(DeleteSpecialEffect); }
namespace {
// One listener at a time; null means that nobody is told.
EffectFreedListener g_effectFreedListener = nullptr;
}

void SetEffectFreedListener(EffectFreedListener listener) { g_effectFreedListener = listener; }

// The listener runs in the base destructor, when the derived part is already gone. It may use the
// pointer as an identity or as a plain cSpecialEffect, but not as the derived class.
cSpecialEffect::~cSpecialEffect() {
  if (g_effectFreedListener != nullptr) g_effectFreedListener(this);
}
cExternalEffect::~cExternalEffect() = default;
cBumpMapping::~cBumpMapping() = default;
cCartoonMapping::~cCartoonMapping() = default;
cRainbowMapping::~cRainbowMapping() = default;

// The first candidate that compiles wins: the name as given, the effects or temporary folder, the
// media folder, then a repaired copy. If none does, the effect loaded before stays in place,
// though fileName already holds the new name. False can also come at the end, after the new effect
// has been installed, when it has no valid technique.
bool cSpecialEffect::LoadEffect(const char* name, bool loadModel, bool loadTexturesNow) {
  if (name == nullptr) return false;
  const ModelNameScope names;
  CopyName(fileName, name);
  const std::string given = WithForwardSlashes(fileName);
  // The file part follows the last separator; one in the first character
  // does not count.
  const size_t cut = given.size() > 1 ? given.find_last_of('/') : std::string::npos;
  // "fx/glow.fx" splits into "fx" and "glow.fx". For "/glow.fx" the separator is at position 0, so
  // the whole name stays the file part and the folder is empty.
  const bool hasFolder = cut != std::string::npos && cut > 0;
  const std::string filePart = hasFolder ? given.substr(cut + 1) : given;
  const std::string givenFolder = hasFolder ? given.substr(0, cut) : std::string();

  std::unique_ptr<Effect> compiled;
  std::string errors;
  std::string foundIn;
  // The name as given (relative names from the current folder).
  if (CompileAt(&compiled, given, &errors)) foundIn = givenFolder;
  // The effects folder beside a temporary folder that is a plug-ins folder,
  // else the temporary folder itself.
  if (!compiled) {
    SetupEngineTempFolder(&Core());
    // This local hides the member of the same name, which is set further down once a compile has
    // succeeded.
    std::string folder = WithForwardSlashes(EngineTempFolder);
    // Both endings are eight characters long, separator included, so "x/plugins/" becomes
    // "x/effects/". The file part is appended directly, which relies on the folder ending in a
    // separator.
    if (EndsWithNoCase(folder, "plugins/")) folder.replace(folder.size() - 8, 8, "effects/");
    if (!folder.empty() && folder != "/" && CompileAt(&compiled, folder + filePart, &errors))
      foundIn = FolderOf(folder + filePart);
  }
  // The media folder.
  if (!compiled) {
    char path[4096] = {};
    // Copying one byte less than the zeroed buffer holds leaves the terminator in place for a name
    // that fills it.
    std::strncpy(path, fileName, sizeof path - 1);
    ResolveMediaPath(path, sizeof path);
    const std::string resolved = WithForwardSlashes(path);
    // An unchanged path was already tried as the given name, so compiling it again would gain
    // nothing.
    if (resolved != given && CompileAt(&compiled, resolved, &errors)) foundIn = FolderOf(resolved);
  }
  // A repaired copy of an old vertex-shader file, removed again at once; its
  // names still belong to the file's own folder.
  if (!compiled) {
    std::string copy;
    if (WriteModifiedEffectFile(given.c_str(), &copy)) {
      // The copy lives in a temporary folder, so the folder of the given name is recorded instead;
      // textures and models named by the effect are looked up there.
      if (CompileAt(&compiled, copy, &errors, filePart)) foundIn = givenFolder;
      platform::os::RemoveFile(copy);
    }
  }
  if (!compiled) {
    if (!errors.empty()) gLastErrors = errors;
    return false;
  }
  effect = std::move(compiled);
  // The folder has to be set before the parameters are mapped, because resource names in the
  // effect are resolved against it.
  folder = foundIn;
  // The old handles belong to the effect just replaced; one left in a slot would be used with the
  // new effect at the next upload.
  std::fill(std::begin(slots), std::end(slots), nullptr);
  MapEffectParameters(loadModel, loadTexturesNow);
  texturesLoaded = loadTexturesNow ? 1 : 0;
  EffectHandle technique = nullptr;
  // Starting from null asks for the first technique that validates. On failure the effect, its
  // slots and its textures stay loaded, but no technique has been chosen here.
  if (!effect->FindNextValidTechnique(nullptr, &technique)) return false;
  effect->SetTechnique(technique);
  return true;
}

// Binding goes by name and unbinding by handle. With a null handle and unbind off, nothing changes
// and the result tells whether the name's slot is already filled. "xfile" is accepted as a known
// name although it has no slot.
bool cSpecialEffect::UpdateEffectSemantic(const char* name, EffectHandle handle, bool unbind) {
  if (unbind) {
    for (int32_t slot : kUnbindOrder) {
      // One slot is cleared per call, the first in kUnbindOrder that holds the handle. A parameter
      // bound to several slots needs a call for each.
      if (handle != nullptr && slots[slot] == handle) {
        slots[slot] = nullptr;
        return true;
      }
    }
    return name != nullptr && EqualsIgnoringCase(name, "xfile");
  }
  if (name == nullptr) return false;
  for (const SemanticName& entry : kBindOrder) {
    if (!EqualsIgnoringCase(name, entry.name)) continue;
    if (handle != nullptr) {
      // A later binding replaces an earlier one, so when two parameters claim the same slot, the
      // last one mapped gets the value.
      slots[entry.slot] = handle;
      return true;
    }
    if (slots[entry.slot] != nullptr) return true;
  }
  return EqualsIgnoringCase(name, "xfile");
}

bool cSpecialEffect::BindEffectSemantic(const char* name, EffectHandle handle) {
  return UpdateEffectSemantic(name, handle, false);
}

// Goes through the parameters once for slots and textures, then loads the model if asked, then
// collects the vertex inputs. The bone flag is read from the slots, so it has to follow the first
// step. False comes back just when no effect is loaded; textures that fail are reported in
// failedTextures instead.
bool cSpecialEffect::MapEffectParameters(bool loadModel, bool loadTexturesNow) {
  if (!effect) return false;
  deferredCount = 0;
  failedTextures = 0;
  uint32_t textureCounter = 0;
  description = effect->GetDesc();
  Device* device = engine::display::GetDirect3DDevice();
  for (uint32_t i = 0; i < description.parameters; ++i) {
    EffectHandle parameter = effect->GetParameter(nullptr, i);
    platform::gfxutil::EffectParameterDesc desc;
    if (parameter == nullptr || !effect->GetParameterDesc(parameter, &desc)) continue;
    // Here the mere presence of the annotation binds the parameter; its value is not looked at.
    // For "Object" and "UIObject" below, the value is the name to bind.
    for (const char* light : {"UIDirectional", "UIDirectionalInv", "UIPosition"})
      if (effect->GetAnnotationByName(parameter, light) != nullptr) BindEffectSemantic(light, parameter);
    const std::string object = AnnotationText(*effect, parameter, {"Object", "UIObject"});
    if (!object.empty()) BindEffectSemantic(object.c_str(), parameter);
    // The class test admits scalars, vectors and matrices, which are the kinds
    // UploadEffectConstants can set. A parameter may pass several of these tests and so fill more
    // than one slot.
    if (!desc.semantic.empty() && desc.cls <= platform::gfxutil::kClassMatrixColumns)
      BindEffectSemantic(desc.semantic.c_str(), parameter);

    const std::string file = AnnotationText(*effect, parameter, {"resourcename", "name", "file"});
    if (file.empty()) continue;
    // Deferred parameters are kept by index, and BeginEffect later gives them the textures of the
    // mesh's stages. They do not advance textureCounter, so they have no bit in failedTextures.
    if (!loadTexturesNow) {
      // The table keeps the first eight; the count records them all.
      if (deferredCount < kDeferredTextureCapacity) deferredTable[deferredCount] = static_cast<int32_t>(i);
      ++deferredCount;
      continue;
    }
    const std::string type = AnnotationText(*effect, parameter, {"resourcetype", "type", "texturetype"});
    BaseTexture* texture = nullptr;
    bool created = false;
    std::string path;
    // A name the file gives is only taken inside the file's folder.
    if (platform::gfxutil::ResolveEffectResource(folder, file, &path)) {
      if (EqualsIgnoringCase(type.c_str(), "volume") || EqualsIgnoringCase(type.c_str(), "cube")) {
        texture = LoadLayeredTexture(
            device, path, EqualsIgnoringCase(type.c_str(), "cube"), AnnotationInt(*effect, parameter, "width"),
            AnnotationInt(*effect, parameter, "height"), AnnotationInt(*effect, parameter, "depth"));
        created = texture != nullptr;
      } else {
        const std::string inside = folder.empty() ? std::string() : folder + "/";
        const int32_t image = FindTextureFileNoFlags(file.c_str(), inside.c_str());
        const ImageEntries& images = GetImageEntries();
        // This texture belongs to the image library and is borrowed, so created stays false and it
        // is not released below.
        if (image != 0 && images.getImageTexture) texture = images.getImageTexture(image);
      }
    }
    if (texture != nullptr) {
      effect->SetTexture(parameter, texture);
      if (created) texture->Release();  // the effect holds its own reference
    } else {
      // The bit is the texture's place among those tried, wrapped at 32: a failure of the third
      // sets bit 2, value 4, and the 33rd shares bit 0 with the first.
      failedTextures |= 1u << (textureCounter % 32);
    }
    ++textureCounter;
  }

  if (loadModel) {
    EffectHandle xfile = effect->GetParameterByName(nullptr, "XFile");
    std::string name, path;
    if (xfile != nullptr && effect->GetString(xfile, &name)) {
      // The name is kept even if the model then cannot be resolved or loaded.
      modelFile = name;
      std::string reason;
      gu::MeshPtr model;
      if (platform::gfxutil::ResolveEffectResource(folder, name, &path))
        model = platform::gfxutil::LoadMeshFromXFile(path, &reason);
      if (model) {
        auto mesh = std::make_unique<MeshData>();
        ReadMeshFromD3DXMesh(mesh.get(), model.get());
        mesh->primitiveType = platform::gfx::D3DPT_TRIANGLELIST;
        mesh->drawVertexCount = mesh->vertexCount;
        // Three corners make a triangle, taken from the indices if there are any, else straight
        // from the vertices: 36 indices give 12 triangles.
        mesh->drawPrimitiveCount = (mesh->indices ? mesh->indexCount : mesh->vertexCount) / 3;
        if (mesh->vertices) ownMesh = std::move(mesh);
      }
    }
  }

  // The flags gather the inputs of the passes of all techniques, not just the chosen one, so a
  // mesh prepared once also suits a later switch of technique.
  needsNormal = needsColour = needsTangent = needsBinormal = 0;
  needsBones = slots[kSlotBonePalette] != nullptr ? 1 : 0;
  for (uint32_t t = 0; t < description.techniques; ++t) {
    EffectHandle technique = effect->GetTechnique(t);
    platform::gfxutil::EffectTechniqueDesc techniqueDesc;
    if (!effect->GetTechniqueDesc(technique, &techniqueDesc)) continue;
    for (uint32_t p = 0; p < techniqueDesc.passes; ++p) {
      platform::gfxutil::EffectPassDesc pass;
      if (!effect->GetPassDesc(effect->GetPass(technique, p), &pass)) continue;
      for (const auto& input : pass.vertexInputs) {
        if (input.usage == platform::gfx::D3DDECLUSAGE_NORMAL) needsNormal = 1;
        if (input.usage == platform::gfx::D3DDECLUSAGE_COLOR) needsColour = 1;
        if (input.usage == platform::gfx::D3DDECLUSAGE_TANGENT) needsTangent = 1;
        if (input.usage == platform::gfx::D3DDECLUSAGE_BINORMAL) needsBinormal = 1;
      }
    }
  }
  return true;
}

// Succeeds even without an own mesh or a target; in that case nothing is copied.
bool cSpecialEffect::ApplyEffectMesh(MeshData* mesh) {
  if (ownMesh && mesh) CopyMeshGeometryAll(mesh, ownMesh.get());
  return true;
}

// The layout change must come before the backup, because the backup has to match the vertices it
// will be copied back over. The old one, in the former layout, is freed and its pointer cleared
// before a new one is taken. Normals follow addNormals and not needsNormal.
void cSpecialEffect::PrepareEffectMesh(MeshData* mesh) {
  if (mesh == nullptr) return;
  if (keepLayout == 0)
    AddEffectVertexElements(mesh, addNormals != 0, needsTangent != 0, needsBinormal != 0, needsColour != 0,
                            needsBones != 0);
  delete[] mesh->vertexBackup;
  mesh->vertexBackup = nullptr;
  BackupMeshVertices(mesh);
}

// Returns the number of passes to draw, with 0 meaning that no run was started and EndEffect is
// not due. Deferred textures and constants are set before the first pass begins, since values
// changed inside a pass would need a separate commit to reach the device.
int32_t cSpecialEffect::BeginEffect(MeshData* mesh, const Matrix& /*world*/) {
  if (!effect) return 0;
  // The count includes parameters that did not fit in the table, so it is capped before indexing.
  // The loop then pairs the first deferred parameter with stage 0, the second with stage 1, and
  // stops at whichever runs out first.
  const int32_t deferred = std::min(deferredCount, kDeferredTextureCapacity);
  for (int32_t k = 0; mesh && mesh->stages && k < deferred && k < mesh->stageCount; ++k)
    effect->SetTexture(effect->GetParameter(nullptr, static_cast<uint32_t>(deferredTable[k])), mesh->stages[k].texture);
  uint32_t passes = 0;
  if (!effect->Begin(&passes, 0)) return 0;
  UploadEffectConstants(mesh);
  return static_cast<int32_t>(passes);
}

void cSpecialEffect::EndEffect() {
  if (effect) effect->End();
}

void cSpecialEffect::UploadEffectConstants(MeshData* mesh) {
  Device* d = engine::display::GetDirect3DDevice();
  if (!effect || d == nullptr) return;
  Matrix m[9];  // W, V, P, WV, VP, WVP and the inverses of W, V and WV
  d->GetTransform(platform::gfx::D3DTS_WORLD, &m[0]);
  d->GetTransform(platform::gfx::D3DTS_VIEW, &m[1]);
  d->GetTransform(platform::gfx::D3DTS_PROJECTION, &m[2]);
  // Vectors are rows here, so the transform applied first stands on the left: world, then view,
  // then projection.
  m[3] = m[0] * m[1];
  m[4] = m[1] * m[2];
  m[5] = m[3] * m[2];
  m[6] = Inverse(m[0]);
  m[7] = Inverse(m[1]);
  m[8] = Inverse(m[3]);
  const Matrix inverseWorld = m[6];
  const Matrix inverseView = m[7];

  platform::gfx::Light light;
  d->GetLight(0, &light);
  Vector4 lightVector, lightPosition;
  if (light.type == platform::gfx::D3DLIGHT_DIRECTIONAL) {
    // A direction has w 0, so the inverse world matrix turns it without moving it. The position is
    // set 1000 units back along the light: a direction of (0, -1, 0) gives (0, 1000, 0, 1).
    lightVector = {light.direction.x, light.direction.y, light.direction.z, 0};
    lightPosition = {-1000 * light.direction.x, -1000 * light.direction.y, -1000 * light.direction.z, 1};
  } else {
    // For other lights the vector runs from the light to the object's origin, which is the
    // translation row of the world matrix.
    lightVector = {m[0].m[3][0] - light.position.x, m[0].m[3][1] - light.position.y, m[0].m[3][2] - light.position.z,
                   1};
    lightPosition = {light.position.x, light.position.y, light.position.z, 1};
  }
  Vector4 objectLightVector = Normalised(Transformed(lightVector, inverseWorld));
  lightVector = Normalised(lightVector);
  // The translation row of the inverse view matrix is the camera's place in world space.
  const Vector4 camera{inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2], 1};

  float alpha = 1.0f;
  if (slots[kSlotAlphaOverride] && mesh && mesh->alphaOn)
    alpha = static_cast<float>((mesh->alphaFactor >> 24) & 0xFF) / 255.0f;

  // The light and camera vectors above are worked out from the matrices as they were, so this step
  // has to come after them.
  if (transpose)
    for (Matrix& matrix : m) matrix = gu::MatrixTranspose(matrix);
  // Relies on the nine slots from kSlotWorld, and the nine from kSlotWorldTranspose, being
  // numbered in the same order as m. With transpose set, the second group receives the matrices
  // turned back to their original form.
  for (int i = 0; i < 9; ++i) {
    if (slots[kSlotWorld + i]) effect->SetMatrix(slots[kSlotWorld + i], m[i]);
    if (slots[kSlotWorldTranspose + i]) effect->SetMatrix(slots[kSlotWorldTranspose + i], gu::MatrixTranspose(m[i]));
  }
  const auto vector = [&](int32_t slot, const Vector4& value) {
    if (slots[slot]) effect->SetVector(slots[slot], value);
  };
  const auto scalar = [&](int32_t slot, float value) {
    if (slots[slot]) effect->SetFloat(slots[slot], value);
  };
  vector(kSlotLightDirection, lightVector);
  vector(kSlotLightDirectionObject, objectLightVector);
  vector(kSlotLightPosition, lightPosition);
  vector(kSlotCameraPosition, camera);
  vector(kSlotEyePosition, camera);
  // The shader takes its time as a float: seconds since the program started,
  // so that it steps finely however long the machine has been up.
  const auto seconds = static_cast<float>(platform::os::SecondsSinceStart());
  scalar(kSlotTime, seconds);
  scalar(kSlotSinTime, std::sin(seconds));
  scalar(kSlotMeshRadius, mesh ? mesh->bounds.boundingRadius : 0.0f);
  scalar(kSlotAlphaOverride, alpha);

  if (slots[kSlotBonePalette] && mesh && mesh->bones && mesh->boneCount > 0) {
    // Bones beyond the palette's capacity are not uploaded.
    const int32_t count = std::min(mesh->boneCount, kBonePaletteSize);
    for (int32_t b = 0; b < count; ++b) {
      const Matrix* frame = mesh->boneMatrices ? mesh->boneMatrices[b] : nullptr;
      // The offset matrix takes a rest-pose vertex into the bone's space and the frame matrix
      // carries it on from there. A bone without a frame uses its offset alone.
      gBonePalette[b] = frame ? mesh->bones[b].offsetMatrix * *frame : mesh->bones[b].offsetMatrix;
    }
    // The palette is transposed whatever the transpose flag says.
    effect->SetMatrixTransposeArray(slots[kSlotBonePalette], gBonePalette, static_cast<uint32_t>(count));
  }
}

// ---- Vertex layouts ------------------------------------------------------------------

void AddEffectVertexElements(MeshData* mesh, bool normal, bool tangent, bool binormal, bool colour, bool bones) {
  using namespace platform::gfx;
  // The work is done on a copy, and the result is read back into the mesh in the last step, so the
  // early returns leave the mesh with its present layout.
  gu::MeshPtr copy = CreateD3DXMeshFromMesh(mesh, nullptr, 0);
  if (!copy) return;
  VertexElement declaration[kMaxDeclLength];
  copy->GetDeclaration(declaration);
  uint32_t length = gu::DeclarationLength(declaration);
  const auto has = [&](uint8_t usage) { return copy->ElementOffset(usage, 0) >= 0; };
  // New elements are placed after the existing vertex data, starting at the current vertex size,
  // so present offsets stay valid.
  uint16_t offset = static_cast<uint16_t>(copy->GetNumBytesPerVertex());
  bool computed = false, boneElements = false;
  int32_t indexOffset = 0, weightOffset = 0;
  const auto append = [&](uint8_t type, uint8_t usage, uint8_t index) {
    // Room is needed for the new element and for the end marker. A refused element leaves both
    // length and offset as they were.
    if (length + 2 > kMaxDeclLength) return false;
    declaration[length++] = VertexElement{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    offset = static_cast<uint16_t>(offset + gu::DeclTypeSize(type));
    return true;
  };
  // The append stands left of the ||, so it runs even if computed is already true; swapped round,
  // a tangent after an added normal would be skipped.
  if (normal && !has(D3DDECLUSAGE_NORMAL)) computed = append(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0) || computed;
  if (colour && !has(D3DDECLUSAGE_COLOR)) append(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (tangent && !has(D3DDECLUSAGE_TANGENT)) computed = append(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0) || computed;
  if (binormal && !has(D3DDECLUSAGE_BINORMAL))
    computed = append(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0) || computed;
  if (bones && mesh->bones && mesh->boneCount > 0) {
    // The writer takes its offsets in floats, not bytes. For a vertex of 32 bytes the indices
    // start at float 8 and the weights, four floats later, at float 12.
    indexOffset = offset / 4;
    weightOffset = indexOffset + 4;
    boneElements =
        append(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 1) && append(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 2);
  }
  declaration[length] = kDeclEnd;
  gu::MeshPtr cloned = copy->CloneMesh(gu::D3DXMESH_SYSTEMMEM, declaration);
  if (!cloned) return;
  if (computed) cloned = ComputeMeshTangentSpace(std::move(cloned), true, true, true);
  // The weights are written after the tangent step because that step can return a different mesh,
  // and they must go into the one that is read back.
  if (boneElements) {
    WriteBoneWeightsToD3DXMesh(mesh, cloned.get(), weightOffset, indexOffset,
                               static_cast<int32_t>(cloned->GetNumBytesPerVertex()));
    mesh->effectSkinned = 1;
  }
  ReadMeshFromD3DXMesh(mesh, cloned.get());
}

// Takes the mesh over and returns either a new one with computed normals, tangents and binormals
// or, on failure, the one it was given. A mesh that is not null therefore does not turn into null.
gu::MeshPtr ComputeMeshTangentSpace(gu::MeshPtr mesh, bool splitOff, bool seamFixOff, bool faceWeighting) {
  using namespace platform::gfx;
  if (!mesh) return mesh;
  // The clone brings whatever layout the mesh has to position, normal and one pair of texture
  // coordinates, 32 bytes in all, which PlainVertex must match field for field.
  gu::MeshPtr plain = mesh->CloneMeshFVF(gu::D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  if (!plain) return mesh;
  struct PlainVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  const uint32_t vertices = plain->GetNumVertices(), faces = plain->GetNumFaces();
  std::vector<VertexAttributeData> input(4);
  input[0].name = "position";
  input[1].name = "indices";
  input[2].name = "tex0";
  input[3].name = "normal";
  const auto* v = reinterpret_cast<const PlainVertex*>(plain->Vertices());
  for (uint32_t k = 0; k < vertices; ++k) {
    input[0].floats.insert(input[0].floats.end(), {v[k].x, v[k].y, v[k].z});
    // The attributes are handled as three floats per vertex, so the texture coordinates are padded
    // with a zero.
    input[2].floats.insert(input[2].floats.end(), {v[k].u, v[k].v, 0.0f});
    input[3].floats.insert(input[3].floats.end(), {v[k].nx, v[k].ny, v[k].nz});
  }
  for (uint32_t k = 0; k < 3 * faces; ++k) input[1].integers.push_back(static_cast<int32_t>(plain->Index(k)));
  std::vector<VertexAttributeData> output(6);
  const char* names[6] = {"position", "indices", "tex0", "normal", "tangent", "binormal"};
  for (int i = 0; i < 6; ++i) output[static_cast<size_t>(i)].name = names[i];
  std::vector<std::string> errors;
  if (!GenerateTangentSpace(errors, input, output, 1.0471976f, nullptr, splitOff ? CreaseSplitOff : CreaseSplitOn,
                            seamFixOff ? SeamFixOff : SeamFixOn, faceWeighting ? FaceWeightOn : FaceWeightOff))
    return mesh;
  // Outputs are looked up by name, so their order in the list does not matter.
  const auto find = [&](const char* name) -> const VertexAttributeData* {
    for (const auto& a : output)
      if (a.name == name) return &a;
    return nullptr;
  };
  const VertexAttributeData *position = find("position"), *indices = find("indices"), *tex0 = find("tex0"),
                            *normal = find("normal"), *tangent = find("tangent"), *binormal = find("binormal");
  if (!position || !indices || !tex0 || !normal || !tangent || !binormal) return mesh;
  const size_t outVertices = position->floats.size() / 3, outFaces = indices->integers.size() / 3;
  // The copies below read three floats per vertex from each array without further checks, so a
  // short array has to be turned away here. The upper limits protect the casts to 32 bits.
  if (outVertices == 0 || outFaces == 0 || tex0->floats.size() < 3 * outVertices ||
      normal->floats.size() < 3 * outVertices || tangent->floats.size() < 3 * outVertices ||
      binormal->floats.size() < 3 * outVertices || outVertices > UINT32_MAX || outFaces > UINT32_MAX)
    return mesh;
  gu::MeshPtr result;
  if (outVertices == vertices && outFaces == faces) {
    // With unchanged counts a clone keeps the elements not computed here, such as further texture
    // coordinates. Otherwise a new mesh of the same layout is made, and of its vertex data just
    // the elements written below are filled.
    result = mesh->CloneMesh(gu::D3DXMESH_SYSTEMMEM, mesh->Declaration());
  } else {
    // Sixteen-bit indices serve up to 65535 vertices; a result of 70000 needs 32-bit ones.
    const uint32_t options = gu::D3DXMESH_SYSTEMMEM | (outVertices > 65535 ? gu::D3DXMESH_32BIT : 0);
    result = gu::Mesh::Create(static_cast<uint32_t>(outFaces), static_cast<uint32_t>(outVertices), options,
                              mesh->Declaration());
  }
  if (!result) return mesh;
  const uint32_t stride = result->GetNumBytesPerVertex();
  uint8_t* bytes = result->LockVertexBuffer();
  // Writes one attribute into the element with that usage and skips it if the layout lacks it or
  // stores it as something other than two or three floats. The source advances three floats per
  // vertex even when two are copied, which drops the padding of the texture coordinates.
  const auto put = [&](uint8_t usage, uint8_t index, const VertexAttributeData& from, int count) {
    uint8_t type = 0;
    const int32_t at = result->ElementOffset(usage, index, &type);
    if (at < 0 || (type != D3DDECLTYPE_FLOAT3 && type != D3DDECLTYPE_FLOAT2)) return;
    const int n = type == D3DDECLTYPE_FLOAT2 ? std::min(count, 2) : count;
    for (size_t k = 0; k < outVertices; ++k)
      std::memcpy(bytes + k * stride + static_cast<size_t>(at), &from.floats[3 * k], sizeof(float) * n);
  };
  put(D3DDECLUSAGE_POSITION, 0, *position, 3);
  put(D3DDECLUSAGE_NORMAL, 0, *normal, 3);
  put(D3DDECLUSAGE_TANGENT, 0, *tangent, 3);
  put(D3DDECLUSAGE_BINORMAL, 0, *binormal, 3);
  put(D3DDECLUSAGE_TEXCOORD, 0, *tex0, 2);
  uint8_t colourType = 0;
  const int32_t colourAt = result->ElementOffset(D3DDECLUSAGE_COLOR, 0, &colourType);
  if (colourAt >= 0 && colourType == D3DDECLTYPE_D3DCOLOR) {
    const uint32_t white = 0xFFFFFFFFu;
    for (size_t k = 0; k < outVertices; ++k)
      std::memcpy(bytes + k * stride + static_cast<size_t>(colourAt), &white, sizeof white);
  }
  for (size_t k = 0; k < 3 * outFaces; ++k) {
    const int32_t index = indices->integers[k];
    // A negative index or one past the last vertex becomes 0, so the index data cannot point
    // outside the vertex buffer.
    result->SetIndex(static_cast<uint32_t>(k),
                     index >= 0 && static_cast<size_t>(index) < outVertices ? static_cast<uint32_t>(index) : 0u);
  }
  return result;
}

// ---- The repaired copy of old vertex-shader files ----------------------------------------

std::string RepairOldEffectText(const std::string& text) {
  // The leading space keeps the first declaration apart from the version token it follows.
  static constexpr char kDeclarations[] = " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
  const auto contains = [&](const char* token, bool anyCase) {
    const size_t n = std::strlen(token);
    for (size_t i = 0; i + n <= text.size(); ++i)
      if (anyCase ? platform::os::CompareNoCase(text.c_str() + i, token, n) == 0 : text.compare(i, n, token) == 0)
        return true;
    return false;
  };
  // A text that already has a declaration, in upper or lower case, gets none added; its "target["
  // entries are still commented out.
  const bool declared = contains("dcl_", true);
  const bool targets = contains("target[", false);
  // The exact size of the result: each repaired version token adds the
  // declarations; a commented-out target keeps its length.
  size_t versions = 0;
  if (!declared)
    for (size_t i = 0; i + 6 <= text.size(); ++i)
      if (platform::os::CompareNoCase(text.c_str() + i, "vs.", 3) == 0) {
        ++versions;
        // With the loop's own step this skips six characters, the length of a token such as
        // "vs.1.1". The copying loop steps by the same six, so both find the same tokens.
        i += 5;
      }
  std::string out;
  out.reserve(text.size() + versions * (sizeof kDeclarations - 1));
  for (size_t i = 0; i < text.size();) {
    if (!declared && i + 6 <= text.size() && platform::os::CompareNoCase(text.c_str() + i, "vs.", 3) == 0) {
      // "vs.1.1" comes out as "vs.1.1 dcl_position v0 dcl_normal v3" and so on, with the text that
      // followed it coming after the declarations.
      out.append(text, i, 6);
      out += kDeclarations;
      i += 6;
    } else if (targets && text.compare(i, 7, "target[") == 0) {
      // Overwriting the first two letters with slashes turns the rest of the line into a comment,
      // and both strings are seven characters long.
      out += "//rget[";
      i += 7;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// On success the caller owns the temporary file and has to remove it. An empty target path means
// that the copy could not be written.
bool WriteModifiedEffectFile(const char* source, std::string* target) {
  if (source == nullptr || target == nullptr) return false;
  const auto bytes = platform::os::ReadWholeFile(source);
  if (!bytes) return false;
  const std::string repaired = RepairOldEffectText(std::string(bytes->begin(), bytes->end()));
  *target = platform::os::CreatePrivateTempFile("_modified_fx", repaired.data(), repaired.size());
  return !target->empty();
}

// ---- The object library's calls into effects -----------------------------------------------

int32_t BeginMeshEffect(cSpecialEffect* effect, MeshData* mesh, const Matrix& world) {
  // A null effect reports no passes, so a caller looping over the count draws nothing with it.
  return effect ? effect->BeginEffect(mesh, world) : 0;
}
void BeginMeshEffectPass(cSpecialEffect* effect, int32_t pass) {
  if (effect && effect->effect) effect->effect->BeginPass(static_cast<uint32_t>(pass));
}
void EndMeshEffectPass(cSpecialEffect* effect) {
  if (effect && effect->effect) effect->effect->EndPass();
}
void EndMeshEffect(cSpecialEffect* effect) {
  if (effect) effect->EndEffect();
}
uint32_t MeshEffectFailedTextures(cSpecialEffect* effect) { return effect ? effect->failedTextures : 0; }

// The constructor registers this as the deleter that meshes use, so an effect handed over to a
// mesh must have been made with new.
void DeleteSpecialEffect(cSpecialEffect* effect) { delete effect; }

bool AttachShadowEffect(MeshData* volume, const char* file) {
  if (volume == nullptr) return false;
  auto* effect = new (std::nothrow) cExternalEffect();
  if (effect == nullptr) return false;
  // Neither model nor textures are loaded: the effect's texture parameters are deferred and take
  // the volume's stage textures when drawn.
  if (effect->LoadEffect(file, false, false) && SetMeshEffect(volume, effect)) {
    volume->effectShared = 0;  // the volume owns its effect
    return true;
  }
  // Attaching may have stored the pointer before it failed, so it is cleared first; otherwise the
  // volume would keep pointing at the effect deleted next.
  if (volume->effect == effect) volume->effect = nullptr;
  delete effect;
  return false;
}

}  // namespace engine::model
