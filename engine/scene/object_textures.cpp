/*
 * Applies texture, alpha, effect and shader changes to the meshes of an object, then tells the
 * object manager what went stale. Stage changes end in StagesChanged, coordinate changes in a
 * refresh of the vertex backups, effect and layout changes in PlaceAgain. Values set on an effect
 * go to its compiled effect and are also kept in the numbered holder in State(), from which
 * ApplyEffectSettings writes them back. Shader slots share one static table: a vertex slot needs
 * its declaration made, then its elements set in ascending order, then its shader loaded, before
 * an object can use it.
 */
#include "engine/scene/object_textures.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/caller_numbers.h"
#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/data/vectors.h"
#include "engine/display/display_setup.h"
#include "engine/model/builtin_effects.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_render.h"
#include "engine/model/object_manager.h"
#include "engine/model/special_effects.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/object_appearance_internal.h"
#include "engine/scene/object_textures_internal.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfxutil/effect.h"
#include "platform/os/os.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using model::MeshData;
using model::ObjectData;

namespace {

// Colour operations, arguments and coordinate modes of the stages set here.
constexpr int32_t kModulate = 4;
constexpr int32_t kAdd = 7;
constexpr int32_t kArgDiffuse = 0;
constexpr int32_t kArgCurrent = 1;
constexpr int32_t kArgTexture = 2;
constexpr int32_t kSphereCoordinates = 1;
constexpr int32_t kSetZeroCoordinates = 3;

// After a change of stages: shadows and reflection go (they were made for
// the old stages), the object is rebuilt and the draw order sorted again.
void StagesChanged(ObjectData* object, bool clearStencil) {
  model::ObjectManager& manager = Manager();
  // TextureObject and TextureObjectStage pass true here; the commands that set up a light, sphere,
  // cube, additive, blend or shader map pass false and so keep the object's shadow or reflection.
  if (clearStencil) manager.ClearObjectStencilEffects(object);
  manager.FlagChangedObject(object);
  manager.MarkDrawListDirty();
}

// A mesh-stage command over every mesh, then StagesChanged.
template <typename Setter>
void EachMeshStages(int32_t number, bool clearStencil, Setter setter, const char* where = __builtin_FUNCTION()) {
  // The default of where is evaluated at the call site, so the check receives the name of the
  // command that called, not the name of this helper.
  ObjectData* object = CheckedObject(number, kNoInstances, where);
  if (object == nullptr) return;
  ForEachListedMesh(object, setter);
  StagesChanged(object, clearStencil);
}

// After a change of a mesh's vertex layout or effect: the object leaves the
// shared buffers and is placed again.
void PlaceAgain(ObjectData* object) {
  // Callers change the meshes first and call this last, so that the buffers are filled from the
  // finished vertices.
  model::ObjectManager& manager = Manager();
  manager.RefreshObjectBuffers(object);
  manager.AddObjectToBuffers(object);
}

// A texture-coordinate change over every mesh; the backups take the new
// coordinates.
template <typename Change>
void EachMeshVertices(int32_t number, Change change, const char* where = __builtin_FUNCTION()) {
  ObjectData* object = CheckedObject(number, kNoInstances, where);
  if (object == nullptr) return;
  ForEachListedMesh(object, change);
  model::RefreshObjectVertexBackups(object);
}

// Writes rows into the core's checklist: texts always, values when given.
struct ChecklistRowData {
  std::string text;
  // Copied to valueA..valueD in this order, and only when FillChecklist is told to write values.
  // ListEffectParameters stores the kind, the engine-supplied flag, the class and the type.
  int32_t values[4] = {};
};
void FillChecklist(const std::vector<ChecklistRowData>& rows, bool values) {
  CoreData* core = State().core;
  if (core == nullptr) return;
  core->checklistFlags[kChecklistValuesFlag] = values ? 1 : 0;
  core->checklistFlags[kChecklistTextsFlag] = 1;
  // The longest text is measured before any capacity is requested, so each row is asked for with
  // the same width, one character more than that text for the closing zero.
  size_t longest = 0;
  for (const ChecklistRowData& row : rows) longest = std::max(longest, row.text.size());
  for (size_t i = 0; i < rows.size(); ++i)
    EnsureChecklistCapacity(static_cast<uint32_t>(i), static_cast<uint32_t>(longest + 1));
  int32_t count = 0;
  for (const ChecklistRowData& row : rows) {
    ChecklistItem* item = ChecklistRow(count);
    // The first row without storage ends the filling. The count then covers just the rows written
    // before it, and the filled flag follows that count, so an empty listing clears the flag.
    if (item == nullptr || item->text == nullptr) break;
    const size_t n = std::min(row.text.size(), static_cast<size_t>(std::max(item->textSize, 0)));
    std::memcpy(item->text, row.text.data(), n);
    item->text[n] = 0;
    if (values) {
      item->valueA = row.values[0];
      item->valueB = row.values[1];
      item->valueC = row.values[2];
      item->valueD = row.values[3];
    }
    ++count;
  }
  core->checklistCount = count;
  core->checklistFlags[kChecklistFilledFlag] = count > 0 ? 1 : 0;
}

}  // namespace

// ---- Textures --------------------------------------------------------------------------

void TextureObject(int32_t object, int32_t image) {
  EachMeshStages(object, true, [&](MeshData* mesh) { model::TextureMesh(mesh, -1, image); });
}

void TextureObjectStage(int32_t object, int32_t stage, int32_t image) {
  // The stage is checked before the object is looked up, so a refused stage changes nothing. The
  // second argument is -1 here, where the blend and shader texture commands pass 0.
  if (!CheckTextureStage(stage, -1)) return;
  EachMeshStages(object, true, [&](MeshData* mesh) { model::SetMeshTexture(mesh, stage, image); });
}

void ScrollObjectTexture(int32_t object, float du, float dv) {
  // Scrolling works on coordinate set 0; there is no variant here that takes a set, as there is
  // for scaling.
  EachMeshVertices(object, [&](MeshData* mesh) { model::ScrollMeshUV(mesh, 0, du, dv); });
}
void ScaleObjectTexture(int32_t object, float su, float sv) { ScaleObjectTextureStage(object, 0, su, sv); }
void ScaleObjectTextureStage(int32_t object, int32_t set, float su, float sv) {
  EachMeshVertices(object, [&](MeshData* mesh) { model::ScaleMeshUV(mesh, set, su, sv); });
}

void SmoothObjectNormals(int32_t object, float percent) {
  // The percentage is limited first and then turned into a fraction: 25 gives 0.25, while 150 is
  // cut to 100 and gives 1.0.
  const float threshold = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
  EachMesh(object, [&](MeshData* mesh) { model::SmoothMeshNormals(mesh, threshold); });
}
// The cast selects the float overload. Without it the call would resolve to this same function and
// recurse without end.
void SmoothObjectNormals(int32_t object, int32_t percent) { SmoothObjectNormals(object, static_cast<float>(percent)); }

void RecalculateObjectNormals(int32_t object) {
  // Goes through EachMeshVertices although no coordinates change, so that the vertex backups take
  // the new normals as well.
  EachMeshVertices(object, [](MeshData* mesh) { model::RecalculateMeshNormals(mesh); });
}

void SetObjectStageAddressing(int32_t object, int32_t stage, int32_t addressMode, int32_t mipFilter) {
  EachMesh(object, [&](MeshData* mesh) { model::SetMeshStageAddressing(mesh, stage, addressMode, mipFilter); });
}
void SetObjectAddressing(int32_t object, int32_t addressMode, int32_t mipFilter) {
  SetObjectStageAddressing(object, 0, addressMode, mipFilter);
}

void SetObjectLightMap(int32_t object, int32_t image) { SetObjectLightMap(object, image, 0); }
void SetObjectLightMap(int32_t object, int32_t image, int32_t flag) {
  // Flag 0 sets up stage 1 with the image. Any other flag leaves the images in place and changes
  // just how the first two stages combine their colours.
  EachMeshStages(object, false, [&](MeshData* mesh) {
    if (flag == 0) {
      model::SetMeshTextureStage(mesh, 1, kModulate, kSetZeroCoordinates, image);
      return;
    }
    // A mesh without a second stage is passed over, because both stages are written below.
    if (mesh->stageCount <= 1 || mesh->stages == nullptr) return;
    // Stage 0 adds the texture to the diffuse colour and stage 1 multiplies that result by its own
    // texture. With diffuse 0.25, base texture 0.5 and light map 0.5 the outcome is (0.5 + 0.25) *
    // 0.5 = 0.375.
    model::TextureStageData& base = mesh->stages[0];
    base.colourOp = kAdd;
    base.colourArg1 = kArgTexture;
    base.colourArg2 = kArgDiffuse;
    model::TextureStageData& light = mesh->stages[1];
    light.colourOp = kModulate;
    light.colourArg1 = kArgTexture;
    light.colourArg2 = kArgCurrent;
  });
}

void SetObjectSphereMap(int32_t object, int32_t image) {
  EachMeshStages(object, false,
                 [&](MeshData* mesh) { model::SetMeshTextureStage(mesh, 1, kModulate, kSphereCoordinates, image); });
}

void SetObjectCubeMap(int32_t number, int32_t face0, int32_t face1, int32_t face2, int32_t face3, int32_t face4,
                      int32_t face5) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  // The object is checked before this call, so a refused object number creates no cube that would
  // have to be released.
  gfx::CubeTexture* cube = MakeCubeTextureFromImages(face0, face1, face2, face3, face4, face5);
  // The six images become the cube's faces: a camera drawing into one of
  // them draws into its face.
  const int32_t faces[6] = {face0, face1, face2, face3, face4, face5};
  for (uint32_t face = 0; cube && face < 6; ++face) camera::RegisterCubeMapFace(faces[face], cube, face);
  // Every stage that takes the cube owns a reference of its own (a stage
  // releases what it owns); the maker's reference is given back after.
  ForEachListedMesh(object, [&](MeshData* mesh) {
    // The reference is added before the mesh gets the pointer. When no cube could be made, the
    // meshes are still handed null for stage 1.
    if (cube) cube->AddRef();
    model::SetMeshCubeTexture(mesh, 1, cube);
  });
  // Counting the calls made here, three meshes raise the maker's one reference to four, and this
  // brings it down to three, one for each mesh.
  if (cube) cube->Release();
  StagesChanged(object, false);
}

void SetObjectAdditiveMap(int32_t object, int32_t image) {
  EachMeshStages(object, false,
                 [&](MeshData* mesh) { model::SetMeshTextureStage(mesh, 1, kAdd, kSetZeroCoordinates, image); });
}

// SetMeshTextureStage takes the operation before the coordinate mode, the reverse of the order in
// this signature. Both are plain integers, so swapping them would compile without complaint.
void SetObjectBlendMap(int32_t object, int32_t stage, int32_t image, int32_t mode, int32_t operation) {
  if (!CheckTextureStage(stage, 0)) return;
  EachMeshStages(object, false,
                 [&](MeshData* mesh) { model::SetMeshTextureStage(mesh, stage, operation, mode, image); });
}
void SetObjectBlendMapStage1(int32_t object, int32_t image, int32_t operation) {
  SetObjectBlendMap(object, 1, image, kSetZeroCoordinates, operation);
}

void SetObjectShaderTexture(int32_t object, int32_t stage, int32_t image) {
  if (!CheckTextureStage(stage, 0)) return;
  // Uses the fixed operation kModulate and coordinate mode 0, so the caller chooses just the stage
  // and the image.
  EachMeshStages(object, false, [&](MeshData* mesh) { model::SetMeshTextureStage(mesh, stage, kModulate, 0, image); });
}

void SetObjectAlpha(int32_t number, float percent) {
  ObjectData* object = CheckedObject(number, kInstances);
  if (object == nullptr) return;
  // An instance keeps its alpha in its own fields and returns before any mesh is touched, so the
  // object it was made from and that object's other instances keep their look.
  if (object->instanceSource != nullptr) {
    // The channel value moves into the top byte, where a packed colour holds its alpha: a channel
    // of 128 (0x80) becomes 0x80000000.
    object->instanceAlpha = ChannelOfPercent(percent) << 24;
    object->instanceAlphaOn = 1;
    object->transparent = 1;
    // The blended byte moves the instance into the sorted pass, so the solid
    // pass must leave it out too.
    UpdateObjectSpecialPassFlag(object);
    return;
  }
  // An object that is no instance stores the alpha in its meshes. Transparency is switched on
  // whatever the percentage, so setting 100 percent does not switch it off again.
  ForEachListedMesh(object, [&](MeshData* mesh) {
    model::SetMeshAlpha(mesh, percent);
    model::SetMeshTransparency(mesh, 1);
  });
}
// As with SmoothObjectNormals, the cast is what reaches the float overload instead of calling this
// function again.
void SetObjectAlpha(int32_t object, int32_t percent) { SetObjectAlpha(object, static_cast<float>(percent)); }

// ---- Effects ---------------------------------------------------------------------------

void SetObjectBumpMapping(int32_t number, int32_t image) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) { model::SetMeshBumpMapping(mesh, image, 1); });
  PlaceAgain(object);
}

void SetObjectCartoonShading(int32_t number, int32_t image1, int32_t image2) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) { model::SetMeshCartoonMapping(mesh, image1, image2); });
  PlaceAgain(object);
}

void SetObjectRainbowShading(int32_t number, int32_t image) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) { model::SetMeshRainbowMapping(mesh, image); });
  PlaceAgain(object);
}

namespace {

// The effect object held under a number already checked.
model::cSpecialEffect* HeldEffect(int32_t effect) {
  // The number is used as an index without a test, so callers must have passed it through
  // CheckEffectNumber first.
  EffectHolder* holder = State().effects[effect];
  return holder != nullptr ? holder->effect : nullptr;
}

// The effect object of a checked effect number (7721, 7722), or null.
model::cSpecialEffect* NumberedEffect(int32_t effect, const char* where = __builtin_FUNCTION()) {
  return CheckEffectNumber(effect, where) ? HeldEffect(effect) : nullptr;
}

// Puts the effect (null: none) on the mesh as one it shares, never owns.
void ShareNumberedEffect(MeshData* mesh, model::cSpecialEffect* effect) {
  if (effect == nullptr) {
    model::SetMeshEffect(mesh, nullptr);
    return;
  }
  // One numbered effect can sit on many meshes and belongs to its holder. The flag is set after
  // the call, so that it describes the effect just attached and not the one it replaced.
  model::SetMeshEffect(mesh, effect);
  mesh->effectShared = 1;
}

}  // namespace

void SetObjectEffect(int32_t number, int32_t effect) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  model::cSpecialEffect* numbered = nullptr;
  // Effect 0 removes the effect and skips the number check. Any other number is checked before a
  // mesh is touched, so a refused number leaves the object as it was.
  if (effect != 0) {
    if (!CheckEffectNumber(effect)) return;
    numbered = HeldEffect(effect);
  }
  // The order matters: effects come off first, then the vertices are restored for the whole
  // object, and only then is the new effect attached. The new effect thus starts from restored
  // vertices and not from ones prepared for the old effect.
  ForEachListedMesh(object, [](MeshData* mesh) { model::SetMeshEffect(mesh, nullptr); });
  model::RestoreObjectVertices(object);
  ForEachListedMesh(object, [&](MeshData* mesh) { ShareNumberedEffect(mesh, effect < 1 ? nullptr : numbered); });
  PlaceAgain(object);
}

void SetLimbEffect(int32_t number, int32_t limb, int32_t effect) {
  // This check must come first, because the limb number is used below as an index into frameList
  // without another test.
  if (!CheckLimbNumber(number, limb, kNoInstances)) return;
  model::cSpecialEffect* numbered = nullptr;
  if (effect != 0) {
    if (!CheckEffectNumber(effect)) return;
    numbered = HeldEffect(effect);
  }
  ObjectData* object = FindObject(number);
  MeshData* mesh = object->frameList[limb]->mesh;
  // A limb can be without a mesh. Nothing is attached then, but the object is still placed again.
  if (mesh != nullptr) {
    model::RestoreMeshVertices(mesh);
    ShareNumberedEffect(mesh, numbered);
  }
  PlaceAgain(object);
}

// ---- Effect parameters ----------------------------------------------------------------

namespace {

// The compiled effect of a checked number; null when the number holds no
// effect object or the object has no compiled effect (the commands then do
// nothing).
gu::Effect* EffectInterface(int32_t effect, model::cSpecialEffect** owner = nullptr,
                            const char* where = __builtin_FUNCTION()) {
  model::cSpecialEffect* fx = NumberedEffect(effect, where);
  // The owner is written even when it is null, so a caller's pointer is set on each path through
  // here.
  if (owner) *owner = fx;
  return fx != nullptr ? fx->effect.get() : nullptr;
}

// The parameter of that name, taken out of every engine-fed slot first so
// the engine no longer overwrites what the program sets.
gu::EffectHandle ProgramParameter(int32_t effect, const char* name, gu::Effect** out,
                                  const char* where = __builtin_FUNCTION()) {
  model::cSpecialEffect* fx = nullptr;
  gu::Effect* e = EffectInterface(effect, &fx, where);
  *out = e;
  // With a null name the compiled effect has already been handed out through the pointer, but the
  // result is null. The caller must therefore test the handle and not the effect.
  if (e == nullptr || name == nullptr) return nullptr;
  gu::EffectHandle handle = e->GetParameterByName(nullptr, name);
  if (handle != nullptr) fx->UpdateEffectSemantic(name, handle, true);
  return handle;
}

}  // namespace

namespace {

using Kind = EffectSetting::Kind;

// Reads only the field that belongs to the kind; a bool travels in the integer field. The caller
// must have set kind and field together, as the SetEffect commands do.
bool PutSetting(gu::Effect* e, gu::EffectHandle h, const EffectSetting& v) {
  switch (v.kind) {
    case Kind::kBool: return e->SetBool(h, v.integer != 0);
    case Kind::kInt: return e->SetInt(h, v.integer);
    case Kind::kFloat: return e->SetFloat(h, v.number);
    case Kind::kVector: return e->SetVector(h, v.vector);
    case Kind::kMatrix: return e->SetMatrix(h, v.matrix);
  }
  return false;
}

// Sets the parameter of that name and keeps the value with the number (the
// last value of a parameter replaces the one before; names match as the
// effect finds them, without regard to case).
void SetParameter(int32_t effect, const char* name, EffectSetting value, const char* where = __builtin_FUNCTION()) {
  gu::Effect* e = nullptr;
  gu::EffectHandle h = ProgramParameter(effect, name, &e, where);
  // An unknown parameter name ends here, so nothing is kept for it and ApplyEffectSettings will
  // not see it.
  if (h == nullptr) return;
  PutSetting(e, h, value);
  // The holder needs no null test: a handle was found, and the way to it led through this same
  // holder's effect.
  std::vector<EffectSetting>& kept = State().effects[effect]->settings;
  value.name = name;
  // Replacing in place keeps one entry per parameter, so the list does not grow when a program
  // sets the same value each frame. Setting "Speed" and later "speed" leaves one entry, holding
  // the later name and value.
  for (EffectSetting& old : kept) {
    if (model::EqualsIgnoringCase(old.name.c_str(), name)) {
      old = std::move(value);
      return;
    }
  }
  kept.push_back(std::move(value));
}

}  // namespace

void SetEffectTechnique(int32_t effect, const char* technique) {
  gu::Effect* e = EffectInterface(effect);
  if (e == nullptr || technique == nullptr) return;
  // The technique is remembered only when the effect has it. An unknown name leaves both the
  // current technique and the remembered one unchanged.
  if (gu::EffectHandle found = e->GetTechniqueByName(technique)) {
    e->SetTechnique(found);
    State().effects[effect]->technique = technique;
  }
}

void SetEffectTransposeFlag(int32_t effect, int32_t value) {
  if (model::cSpecialEffect* fx = NumberedEffect(effect)) {
    // Only the value 1 switches the flag on; 2 or -1 gives 0. The holder's copy is what
    // ApplyEffectSettings uses later.
    fx->transpose = value == 1 ? 1 : 0;
    State().effects[effect]->transpose = fx->transpose;
  }
}

void SetEffectBool(int32_t effect, const char* parameter, int32_t value) {
  EffectSetting v;
  v.kind = Kind::kBool;
  v.integer = value != 0 ? 1 : 0;
  SetParameter(effect, parameter, std::move(v));
}
void SetEffectInt(int32_t effect, const char* parameter, int32_t value) {
  EffectSetting v;
  v.kind = Kind::kInt;
  v.integer = value;
  SetParameter(effect, parameter, std::move(v));
}
void SetEffectFloat(int32_t effect, const char* parameter, float value) {
  EffectSetting v;
  v.kind = Kind::kFloat;
  v.number = value;
  SetParameter(effect, parameter, std::move(v));
}
void SetEffectVector(int32_t effect, const char* parameter, int32_t vector4) {
  EffectSetting v;
  v.kind = Kind::kVector;
  // The numbered vector is read now and its contents go into the setting, not its number. A later
  // change to that vector reaches the effect only through another call.
  v.vector = vectors::GetVector4(vector4);
  SetParameter(effect, parameter, std::move(v));
}
void SetEffectMatrix(int32_t effect, const char* parameter, int32_t matrix) {
  EffectSetting v;
  v.kind = Kind::kMatrix;
  // As with the vector, the matrix is looked up at the time of the call and its number is not
  // kept.
  v.matrix = vectors::GetMatrix(matrix);
  SetParameter(effect, parameter, std::move(v));
}

// Writes the kept transpose flag, technique and parameter values to the effect object the holder
// has at present. It works from the holder and so makes no number check.
void ApplyEffectSettings(EffectHolder* holder) {
  model::cSpecialEffect* fx = holder != nullptr ? holder->effect : nullptr;
  gu::Effect* e = fx != nullptr ? fx->effect.get() : nullptr;
  if (e == nullptr) return;
  // A negative value in the holder means that no transpose flag was chosen, and the effect object
  // then keeps its own.
  if (holder->transpose >= 0) fx->transpose = holder->transpose;
  if (!holder->technique.empty())
    if (gu::EffectHandle found = e->GetTechniqueByName(holder->technique.c_str())) e->SetTechnique(found);
  for (const EffectSetting& v : holder->settings) {
    gu::EffectHandle h = e->GetParameterByName(nullptr, v.name.c_str());
    // A kept setting whose parameter this effect lacks is skipped but stays in the list, so it can
    // still apply to an effect that has it.
    if (h == nullptr) continue;
    // Taking the parameter out of the engine-fed slots is a call on the effect object, and the
    // kept settings do not record it. It is therefore repeated here before the value is written.
    fx->UpdateEffectSemantic(v.name.c_str(), h, true);
    PutSetting(e, h, v);
  }
}

int32_t EffectExist(int32_t effect) {
  // A number outside 1..65535 raises an error as well as giving 0. A number within the range that
  // holds no effect gives 0 without an error.
  if (effect < 1 || effect > 65535) {
    SetRunTimeError(errors::kEffectNumberIllegal);
    return 0;
  }
  const EffectHolder* holder = State().effects[effect];
  return holder != nullptr && holder->effect != nullptr ? 1 : 0;
}

namespace {

// Parameter classes and types of the effect runtime (the device's effect
// numbering).
constexpr uint32_t kClassScalar = 0, kClassVector = 1, kClassMatrixRows = 2, kClassMatrixColumns = 3;
// The types from kTypeTexture upward are those EngineSupplied reports as supplied whatever their
// name or semantic.
constexpr uint32_t kTypeBool = 1, kTypeInt = 2, kTypeFloat = 3, kTypeTexture = 5;

// Gives 1 for bool, 2 for int, 3 for float, 4 for a vector, 5 for a matrix and 0 for anything
// else. The type is looked at for scalars only, so a vector of ints gives 4 and not 2.
int32_t ParameterKind(const gu::EffectParameterDesc& d) {
  switch (d.cls) {
    case kClassScalar:
      if (d.type == kTypeBool) return 1;
      if (d.type == kTypeInt) return 2;
      if (d.type == kTypeFloat) return 3;
      return 0;
    case kClassVector: return 4;
    case kClassMatrixRows:
    case kClassMatrixColumns: return 5;
    default: return 0;
  }
}

bool HasAnnotation(const gu::Effect& e, gu::EffectHandle parameter, std::string_view name) {
  return e.GetAnnotationByName(parameter, name) != nullptr;
}

// 1 when the engine feeds the parameter each frame (a bound semantic, a
// light annotation the effect uses, the model file name, or a texture).
int32_t EngineSupplied(model::cSpecialEffect* fx, const gu::Effect& e, gu::EffectHandle parameter,
                       const gu::EffectParameterDesc& d) {
  // Here and below BindEffectSemantic is called with a null handle and its result serves as a yes
  // or no answer. A match on the parameter's own semantic settles the question at once.
  if (fx->BindEffectSemantic(d.semantic.c_str(), nullptr)) return 1;
  // An annotation alone is not enough: the effect must also answer yes for the matching light
  // semantic, so these three answers are collected first and combined with the annotations below.
  const bool directional = fx->BindEffectSemantic("UIDirectional", nullptr);
  const bool inverse = fx->BindEffectSemantic("UIDirectionalInv", nullptr);
  const bool position = fx->BindEffectSemantic("UIPosition", nullptr);
  if (HasAnnotation(e, parameter, "UIDirectional") && directional) return 1;
  if (HasAnnotation(e, parameter, "UIDirectionalInv") && inverse) return 1;
  if (HasAnnotation(e, parameter, "UIPosition") && position) return 1;
  std::string object;
  // The annotation's text is compared without regard to case. A directional light needs the
  // directional answer, while point and spot lights share the position answer.
  if (gu::EffectHandle a = e.GetAnnotationByName(parameter, "UIObject"); a && e.GetString(a, &object)) {
    if (model::EqualsIgnoringCase(object.c_str(), "directionalight") && directional) return 1;
    if ((model::EqualsIgnoringCase(object.c_str(), "pointlight") ||
         model::EqualsIgnoringCase(object.c_str(), "spotlight")) &&
        position)
      return 1;
  }
  if (d.name == "XFile") return 1;
  // What reaches this line is decided by type alone: a float (3) gives 0, a texture (5) or any
  // higher type gives 1.
  return d.type >= kTypeTexture ? 1 : 0;
}

// The message of one error line: what follows two characters after its
// second colon (its first when it has one), else the whole line.
std::string ErrorMessage(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  const size_t second = line.find(':', colon + 1);
  if (second != std::string_view::npos) colon = second;
  // In "f(3): error 7: bad" the colons stand at 4 and 13, so the message starts at 15 and reads
  // "bad". The step of two passes the colon and the blank after it.
  const size_t start = colon + 2;
  // A line that ends at its colon, or one character after it, has no message and gives an empty
  // text instead of reading past the end.
  return start < line.size() ? std::string(line.substr(start)) : std::string();
}

}  // namespace

void ListEffectParameters(int32_t effect) {
  model::cSpecialEffect* fx = nullptr;
  gu::Effect* e = EffectInterface(effect, &fx);
  if (e == nullptr) return;
  const gu::EffectDesc desc = e->GetDesc();
  std::vector<ChecklistRowData> rows;
  for (uint32_t i = 0; i < desc.parameters; ++i) {
    gu::EffectHandle parameter = e->GetParameter(nullptr, i);
    gu::EffectParameterDesc d;
    // A parameter that cannot be described gets no row, so from there on row numbers no longer
    // match parameter indices.
    if (parameter == nullptr || !e->GetParameterDesc(parameter, &d)) continue;
    ChecklistRowData row;
    row.text = d.name.empty() ? "<noname>" : d.name;
    row.values[0] = ParameterKind(d);
    row.values[1] = EngineSupplied(fx, *e, parameter, d);
    row.values[2] = static_cast<int32_t>(d.cls);
    row.values[3] = static_cast<int32_t>(d.type);
    rows.push_back(std::move(row));
  }
  FillChecklist(rows, true);
}

void ListEffectErrors() {
  // Without a failed effect the list is empty: rows left by another listing
  // are not messages.
  const std::string& text = model::LastEffectErrorText();
  // A line ends before a line feed or at a carriage return (which stays in
  // it); the next begins two characters after the line's last character.
  std::vector<ChecklistRowData> rows;
  for (size_t start = 0; start < text.size();) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    // For "ab\r\ncd" the scan stops at 2 and this moves the end to 3, so the row is "ab\r" and the
    // next line starts at 4, past the line feed. For "ab\ncd" the end stays at 2 and the next line
    // starts at 3.
    if (end < text.size() && text[end] == '\r') ++end;
    ChecklistRowData row;
    // An empty line between two line feeds still gives a row, with empty text. A line feed at the
    // very end of the text adds none.
    row.text = ErrorMessage(std::string_view(text).substr(start, end - start));
    rows.push_back(std::move(row));
    start = end + 1;
  }
  FillChecklist(rows, false);
}

// ---- Shader slots --------------------------------------------------------------------

ShaderSlotTable& ShaderSlots() {
  // Created on the first call and shared by every caller, which is why the shader commands see one
  // another's slots.
  static ShaderSlotTable table;
  return table;
}

namespace {

template <typename T>
void ReleaseInterface(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

bool SlotInRange(int32_t slot, const char* where = __builtin_FUNCTION()) {
  // Valid slots run from 0 to kShaderSlotCount - 1. Callers return at once on false, before they
  // index the table.
  if (slot >= 0 && slot < kShaderSlotCount) return true;
  SetRunTimeError(errors::kShaderSlotIllegal, where);
  return false;
}

// Bytes of one declaration element type; types past SHORT4 add nothing.
uint16_t ElementTypeSize(uint8_t type) {
  static constexpr uint16_t kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
  return type < 8 ? kSizes[type] : 0;
}

// The tokens of the assembly file, or false with 7707.
bool AssembleFile(const char* fileName, std::vector<uint32_t>* tokens, const char* where = __builtin_FUNCTION()) {
  std::string errors;
  const auto text = fileName != nullptr ? platform::os::ReadWholeFile(fileName) : std::nullopt;
  // A null name, a file that cannot be read and a text that does not assemble all end in the same
  // error. The assembler's own messages stay in the local string.
  if (!text || !gfx::AssembleShader(reinterpret_cast<const char*>(text->data()), text->size(), tokens, &errors)) {
    SetRunTimeError(errors::kShaderAssemblyFailed, where);
    return false;
  }
  return true;
}

gfx::Device* TheDevice() { return display::GetDirect3DDevice(); }

}  // namespace

void ClearShaderSlots() {
  ShaderSlotTable& table = ShaderSlots();
  for (VertexShaderSlot& slot : table.vertex) {
    ReleaseInterface(slot.shader);
    ReleaseInterface(slot.declaration);
    slot.elements.clear();
    slot.elementCount = 0;
  }
  for (gfx::PixelShader*& shader : table.pixel) ReleaseInterface(shader);
}

void MakeVertexShaderDeclaration(int32_t slot, int32_t count) {
  if (!SlotInRange(slot)) return;
  if (count < 1) {
    SetRunTimeError(errors::kShaderElementCountIllegal);
    return;
  }
  // No device declaration holds more elements than this before its end
  // marker: a longer array could never be used, so it is not asked for.
  if (count > static_cast<int32_t>(gfx::kMaxDeclLength) - 1) {
    SetRunTimeError(errors::kShaderNotCreated);
    return;
  }
  VertexShaderSlot& s = ShaderSlots().vertex[slot];
  // Starts the slot's element list afresh, dropping elements set earlier. A shader or declaration
  // already loaded in the slot is not touched.
  s.elementCount = count;
  // One entry more than asked for is made, and the last becomes the end marker: a count of 3 gives
  // four entries with the marker at index 3.
  s.elements.assign(static_cast<size_t>(count) + 1, gfx::VertexElement{0, 0, 0, 0, 0, 0});
  s.elements.back() = gfx::kDeclEnd;
}

void SetVertexShaderElement(int32_t slot, int32_t index, int32_t usage, int32_t type) {
  if (!SlotInRange(slot)) return;
  VertexShaderSlot& s = ShaderSlots().vertex[slot];
  // Elements are numbered from 1. The size is tested besides the count because DeleteVertexShader
  // empties the list but leaves elementCount standing, so the count alone would let an index into
  // an empty list through.
  if (index < 1 || index > s.elementCount || s.elements.size() < static_cast<size_t>(s.elementCount) + 1) {
    SetRunTimeError(errors::kShaderElementIllegal);
    return;
  }
  if (usage < 0 || usage > 13) {
    SetRunTimeError(errors::kShaderUsageIllegal);
    return;
  }
  uint16_t offset = 0;
  // The offset is the sum of the sizes before this element: after types 2 (12 bytes) and 4 (4
  // bytes) the third starts at 16. Elements must be set in ascending order, since one not yet set
  // counts as type 0 with 4 bytes, and changing an earlier one does not move those after it.
  for (int32_t i = 0; i < index - 1; ++i) offset += ElementTypeSize(s.elements[i].type);
  gfx::VertexElement& e = s.elements[static_cast<size_t>(index - 1)];
  e = gfx::VertexElement{0, offset, static_cast<uint8_t>(type), 0, static_cast<uint8_t>(usage), 0};
}

void LoadVertexShader(int32_t slot, const char* fileName) {
  if (!SlotInRange(slot)) return;
  VertexShaderSlot& s = ShaderSlots().vertex[slot];
  // The old shader and declaration go before the file is read, so a failed load leaves the slot
  // empty and not with its former contents. The element list stays for another try.
  ReleaseInterface(s.shader);
  ReleaseInterface(s.declaration);
  std::vector<uint32_t> tokens;
  if (!AssembleFile(fileName, &tokens)) return;
  gfx::Device* device = TheDevice();
  if (device == nullptr || gfx::Failed(device->CreateVertexShader(tokens.data(), tokens.size(), &s.shader))) {
    s.shader = nullptr;
    SetRunTimeError(errors::kShaderNotCreated);
    return;
  }
  // The declaration is built from the elements set beforehand; changing them later has no effect
  // until the next load. If this step fails the shader stays in the slot, so VertexShaderExist
  // gives 1 while SetObjectVertexShader still refuses the slot.
  if (s.elements.empty() || gfx::Failed(device->CreateVertexDeclaration(s.elements.data(), &s.declaration))) {
    s.declaration = nullptr;
    SetRunTimeError(errors::kShaderNotCreated);
  }
}

void DeleteVertexShader(int32_t slot) {
  if (!SlotInRange(slot)) return;
  VertexShaderSlot& s = ShaderSlots().vertex[slot];
  // With the list gone, the slot needs MakeVertexShaderDeclaration and its elements again before
  // another load can succeed.
  s.elements.clear();
  ReleaseInterface(s.shader);
  ReleaseInterface(s.declaration);
}

int32_t VertexShaderExist(int32_t slot) {
  if (!SlotInRange(slot)) return 0;
  return ShaderSlots().vertex[slot].shader != nullptr ? 1 : 0;
}

void SetObjectVertexShader(int32_t number, int32_t slot) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr || !SlotInRange(slot)) return;
  VertexShaderSlot& s = ShaderSlots().vertex[slot];
  // Testing the declaration covers the shader too, because LoadVertexShader creates the
  // declaration only after the shader was made.
  if (s.declaration == nullptr) {
    SetRunTimeError(errors::kShaderWithoutDeclaration);
    return;
  }
  ForEachListedMesh(object, [&](MeshData* mesh) {
    // The mesh gives back what it held and takes references of its own, so
    // the slot and the mesh each release only their own.
    model::ReleaseMeshShaders(mesh);
    model::ApplyVertexShaderToMesh(mesh, s.shader, s.declaration, 1);
    // References are added only for pointers the mesh really holds after the call, so a mesh that
    // did not take them leaves the counts alone.
    if (mesh->vertexShader == s.shader && s.shader) s.shader->AddRef();
    if (mesh->vertexDeclaration == s.declaration) s.declaration->AddRef();
  });
}

void ClearObjectShaders(int32_t object) {
  EachMesh(object, [](MeshData* mesh) { model::ReleaseMeshShaders(mesh); });
}

void ConvertObjectFVF(int32_t number, int32_t fvf) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr) return;
  ForEachListedMesh(object, [&](MeshData* mesh) { model::ChangeMeshFVF(mesh, static_cast<uint32_t>(fvf)); });
  // The conversion changes the vertex layout, so the object cannot stay where it was in the shared
  // buffers.
  PlaceAgain(object);
}

void SetVertexShaderVector(int32_t slot, int32_t firstRegister, int32_t vector4) {
  if (!SlotInRange(slot)) return;
  gfx::Device* device = TheDevice();
  if (device == nullptr || firstRegister < 0) return;
  const gfx::Vector4 v = vectors::GetVector4(vector4);
  const float values[4] = {v.x, v.y, v.z, v.w};
  // The slot number is only checked for range; the values go to the device's constant registers,
  // not into the slot. The count of 1 means one register of four floats.
  device->SetVertexShaderConstantF(static_cast<uint32_t>(firstRegister), values, 1);
}

void SetVertexShaderMatrix(int32_t slot, int32_t firstRegister, int32_t matrix) {
  if (!SlotInRange(slot)) return;
  gfx::Device* device = TheDevice();
  if (device == nullptr || firstRegister < 0) return;
  const gfx::Matrix m = vectors::GetMatrix(matrix);
  // Sends the sixteen floats row by row, without transposing, into four registers in a row: a
  // first register of 4 fills 4 to 7.
  device->SetVertexShaderConstantF(static_cast<uint32_t>(firstRegister), &m.m[0][0], 4);
}

void LoadPixelShader(int32_t slot, const char* fileName) {
  if (!SlotInRange(slot)) return;
  gfx::PixelShader*& shader = ShaderSlots().pixel[slot];
  // As for vertex shaders, the old shader is released first, so a failed load leaves the slot
  // empty.
  ReleaseInterface(shader);
  std::vector<uint32_t> tokens;
  if (!AssembleFile(fileName, &tokens)) return;
  gfx::Device* device = TheDevice();
  // The variable is a reference to the slot, so the new shader is written straight into the table.
  if (device == nullptr || gfx::Failed(device->CreatePixelShader(tokens.data(), tokens.size(), &shader))) {
    shader = nullptr;
    SetRunTimeError(errors::kShaderNotCreated);
  }
}

void DeletePixelShader(int32_t slot) {
  // Deleting an empty slot does nothing and raises no error; a slot number out of range does raise
  // one.
  if (SlotInRange(slot)) ReleaseInterface(ShaderSlots().pixel[slot]);
}

int32_t PixelShaderExist(int32_t slot) {
  if (!SlotInRange(slot)) return 0;
  return ShaderSlots().pixel[slot] != nullptr ? 1 : 0;
}

void SetObjectPixelShader(int32_t number, int32_t slot) {
  ObjectData* object = CheckedObject(number, kNoInstances);
  if (object == nullptr || !SlotInRange(slot)) return;
  // Unlike the vertex shader command, an empty slot is not reported here: the null pointer is
  // passed on to the meshes.
  gfx::PixelShader* shader = ShaderSlots().pixel[slot];
  ForEachListedMesh(object, [&](MeshData* mesh) { model::SetMeshPixelShader(mesh, shader); });
}

void ClearObjectPixelShader(int32_t object) {
  EachMesh(object, [](MeshData* mesh) { model::ClearMeshPixelShader(mesh); });
}

}  // namespace engine::objects
