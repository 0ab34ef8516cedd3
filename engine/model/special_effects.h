// Special effects: a mesh drawn by an effect file (.fx) instead of the
// fixed-function stages. An effect object loads and compiles the file,
// binds the file's parameters to engine values by their semantics and
// annotations (matrices, light, camera, time, the mesh's alpha and radius,
// the bone palette), loads the textures the file names or leaves them to
// the mesh's texture stages, may carry a model of its own that replaces the
// mesh's geometry, adds to the mesh the vertex elements its shaders read,
// and for every draw sets the per-frame constants and runs its passes.
//
// Files are looked for by path, never by changing the process's current
// folder: the name as given, the effects folder beside the temporary
// folder, the media folder, and last a repaired copy of an old vertex-
// shader file written into the private temporary folder. Names that a file
// gives (its "XFile" model, its textures) are taken only inside the folder
// the file was found in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/object_data.h"
#include "engine/model/object_manager.h"
#include "platform/gfxutil/effect.h"
#include "platform/gfxutil/mesh.h"

namespace engine::model {

using platform::gfxutil::Effect;
using platform::gfxutil::EffectHandle;

// The engine values an effect's parameters are bound to, by slot number.
enum EffectSlot : int32_t {
  kSlotWorld = 1,
  kSlotView,
  kSlotProjection,
  kSlotWorldView,
  kSlotViewProjection,
  kSlotWorldViewProjection,
  kSlotWorldInverse,
  kSlotViewInverse,
  kSlotWorldViewInverse,
  kSlotWorldTranspose,
  kSlotViewTranspose,
  kSlotProjectionTranspose,
  kSlotWorldViewTranspose,  // computed, no name binds it
  kSlotViewProjectionTranspose,
  kSlotWorldViewProjectionTranspose,
  kSlotWorldInverseTranspose,
  kSlotViewInverseTranspose,
  kSlotWorldViewInverseTranspose,  // computed, no name binds it
  kSlotLightDirection,             // "UIDirectional": light 0's direction
  kSlotLightDirectionObject,       // "UIDirectionalInv": the same in object space
  kSlotLightPosition,              // "UIPosition": light 0's position
  kSlotCameraPosition,
  kSlotEyePosition,
  kSlotAlphaOverride,
  kSlotTime,
  kSlotSinTime,
  kSlotMeshRadius,
  kSlotBonePalette,
  kEffectSlotEnd
};

inline constexpr int32_t kDeferredTextureCapacity = 8;
inline constexpr int32_t kBonePaletteSize = 256;

class cSpecialEffect {
 public:
  cSpecialEffect();
  virtual ~cSpecialEffect();
  cSpecialEffect(const cSpecialEffect&) = delete;
  cSpecialEffect& operator=(const cSpecialEffect&) = delete;

  // Finds and compiles the file, binds its parameters and selects its first
  // valid technique. False when no attempt compiled, or when no technique is
  // valid (the effect then stays loaded).
  virtual bool LoadEffect(const char* name, bool loadModel, bool loadTexturesNow);
  // With a model of its own, the mesh takes a copy of that model's geometry.
  virtual bool ApplyEffectMesh(MeshData* mesh);
  // Unless the layout is kept: the vertex elements the shaders read are
  // added; the mesh's vertex backup is taken again.
  virtual void PrepareEffectMesh(MeshData* mesh);
  // Deferred textures from the mesh's stages, Begin, the per-draw
  // constants; the number of passes (0 without a loaded effect). The world
  // matrix is read from the device.
  virtual int32_t BeginEffect(MeshData* mesh, const Matrix& world);
  virtual void EndEffect();

  bool MapEffectParameters(bool loadModel, bool loadTexturesNow);
  // unbind: clears the first slot holding the handle (true; without one,
  // true only for "xfile"). Otherwise binds the name's slot to the handle;
  // with no handle it asks whether the name's slot is bound.
  bool UpdateEffectSemantic(const char* name, EffectHandle handle, bool unbind);
  bool BindEffectSemantic(const char* name, EffectHandle handle);
  void UploadEffectConstants(MeshData* mesh);

  std::unique_ptr<Effect> effect;
  char fileName[kNameLength] = {};
  platform::gfxutil::EffectDesc description;
  uint8_t transpose = 0;                    // the nine basic matrices are sent transposed
  EffectHandle slots[kEffectSlotEnd] = {};  // by EffectSlot; [0] unused
  std::string modelFile;                    // the "XFile" parameter's text
  int32_t addNormals = 0;
  int32_t needsNormal = 0;
  int32_t needsColour = 0;
  int32_t needsTangent = 0;
  int32_t needsBinormal = 0;
  int32_t needsBones = 0;
  uint8_t texturesLoaded = 0;
  int32_t deferredCount = 0;  // may exceed the table: such an effect is never attached
  int32_t deferredTable[kDeferredTextureCapacity] = {};
  std::unique_ptr<MeshData> ownMesh;  // the "XFile" model
  int32_t keepLayout = 0;
  uint32_t failedTextures = 0;  // bit n: the n-th named texture was not found
  std::string folder;           // where the file was found; its names stay inside
};

// An effect file named by the program or a command; also the screen quad's
// and the shadow volumes' effects.
class cExternalEffect : public cSpecialEffect {
 public:
  ~cExternalEffect() override;
};
class cBumpMapping : public cSpecialEffect {
 public:
  ~cBumpMapping() override;
};
class cCartoonMapping : public cSpecialEffect {
 public:
  ~cCartoonMapping() override;
};
class cRainbowMapping : public cSpecialEffect {
 public:
  ~cRainbowMapping() override;
};

// The compiler's messages of the last file that compiled nowhere ("file(line,
// col): error code: message" lines); empty before any failure.
const std::string& LastEffectErrorText();
void ClearLastEffectErrorText();

// Appends the elements asked for that the mesh lacks (normal, colour,
// tangent, binormal; with bones the bone indices and weights as texture
// coordinates 1 and 2) and fills them.
void AddEffectVertexElements(MeshData* mesh, bool normal, bool tangent, bool binormal, bool colour, bool bones);
// Normals, tangents and binormals of a mesh (its layout kept, a colour set
// white); the mesh itself when nothing can be computed.
platform::gfxutil::MeshPtr ComputeMeshTangentSpace(platform::gfxutil::MeshPtr mesh, bool splitOff, bool seamFixOff,
                                                   bool faceWeighting);

// The repaired text of an old vertex-shader effect: without any "dcl_", each
// "vs.x.y" version token gets the four input declarations after it; each
// "target[" is commented out. Sized exactly.
std::string RepairOldEffectText(const std::string& text);
// Writes the repaired copy of the source file as a new file of the private
// temporary folder (never over an existing one); its path goes to target.
bool WriteModifiedEffectFile(const char* source, std::string* target);

// Called with every effect as it is freed, while it still stands, so that a
// holder the effect's owner does not know of (the universe's copies of
// object meshes) lets go of it. One listener; none by default.
using EffectFreedListener = void (*)(const cSpecialEffect* effect);
void SetEffectFreedListener(EffectFreedListener listener);

// The object manager's calls that draw a mesh through its effect
// (BeginMeshEffect ..., object_manager.h), the meshes' deleter
// (DeleteSpecialEffect, object_data.h) and the shadow volumes' attacher
// (AttachShadowEffect, shadow_volume.h) are defined with the effects.

}  // namespace engine::model
