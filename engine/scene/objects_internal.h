// The 3D object module's one state record, for the module's files and its
// tests: the numbered objects, the numbered stand-alone meshes, the numbered
// effects, the device and its capabilities, the core record and the static
// world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/model/object_data.h"
#include "engine/model/object_manager.h"
#include "engine/universe/universe.h"
#include "platform/gfx/gfx.h"

namespace engine::objects {

namespace gfx = platform::gfx;

// Object and mesh numbers run 1..kMaxObjectNumber; effect numbers
// 1..kMaxEffectNumber (slot 0 of every table is never used).
inline constexpr int32_t kMaxObjectNumber = 22000000;
inline constexpr int32_t kMaxEffectNumber = 65535;
inline constexpr int32_t kEffectTableSize = kMaxEffectNumber + 1;
// The object table grows by this many slots at a time.
inline constexpr int32_t kObjectTableGrowth = 50;
// An object taken out of the in-use list with at most this many entries
// after it moves them down at once; further in, it leaves a hole.
inline constexpr int32_t kInUseShiftLimit = 256;
// The half-size of the static world made at set-up.
inline constexpr float kDefaultUniverseHalfSize = 3000.0f;

// A value the program set on an effect parameter by name.
struct EffectSetting {
  enum class Kind { kBool, kInt, kFloat, kVector, kMatrix };
  std::string name;
  Kind kind = Kind::kFloat;
  int32_t integer = 0;  // bool and int
  float number = 0;
  platform::gfx::Vector4 vector;
  platform::gfx::Matrix matrix;
};

// An effect kept under an effect number. The effect belongs to the holder.
struct EffectHolder {
  model::cSpecialEffect* effect = nullptr;
  // What the number loaded, so that a new device can load it again.
  std::string fileName;
  int32_t keepLayout = 0;
  // What the program set on the effect since, so that the effect loaded
  // again after a device reset is as the program left it: the parameters
  // by name (the last value of each), the technique and the transpose flag.
  std::vector<EffectSetting> settings;
  std::string technique;
  int32_t transpose = -1;  // -1: never set

  EffectHolder() = default;
  EffectHolder(const EffectHolder&) = delete;
  EffectHolder& operator=(const EffectHolder&) = delete;
  ~EffectHolder();
};

// Sets again on the holder's (newly loaded) effect what the program had set.
void ApplyEffectSettings(EffectHolder* holder);

using universe::CUniverse;

struct ObjectsState {
  // Indexed by object number; null = no object. The in-use list holds the
  // numbers that hold an object in the order they were added; both arrays
  // have objectTableSize entries in use, in room for objectTableRoom (the
  // table grows by its own steps, its arrays by doubling, so that making
  // objects one after another copies each entry a bounded number of times).
  // A long list may hold holes (number 0, a slot that is never used) where
  // objects were taken out, until they are squeezed out together; every
  // walk of the list skips them as it skips empty slots.
  model::ObjectData** objects = nullptr;
  int32_t objectTableSize = 0;
  int32_t objectTableRoom = 0;
  // The size the table had when it was freed (0 while it stands): the
  // hand-over after a device reset makes it again as large. A freed table
  // has size 0, so no command indexes arrays that are gone.
  int32_t freedTableSize = 0;
  int32_t* inUse = nullptr;
  int32_t inUseCount = 0;  // entries, holes among them
  int32_t inUseHoles = 0;
  // Per object number below the room: its place in the in-use list, or -1.
  std::vector<int32_t> inUsePlace;
  // What the object manager walks: the two arrays above.
  model::ObjectList list;

  // Indexed by mesh number; null = no mesh.
  model::MeshData** meshes = nullptr;
  int32_t meshTableSize = 0;

  // Indexed by effect number; null = free.
  EffectHolder* effects[kEffectTableSize] = {};

  gfx::Device* device = nullptr;
  gfx::Caps caps;
  CoreData* core = nullptr;
  CUniverse* universe = nullptr;
  LibraryHandle handles[4] = {};
};

ObjectsState& State();

}  // namespace engine::objects
