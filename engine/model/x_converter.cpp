// The X converter's file walk: frames with their matrices in a first pass,
// animation sets with their keys in a second, then the object is set up and
// written as a ZMX block. Meshes are read by x_converter_mesh.cpp.
#include "engine/model/x_converter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/display/display_setup.h"
#include "engine/model/animation.h"
#include "engine/model/frames.h"
#include "engine/model/model_bytes.h"
#include "engine/model/x_converter_guids.h"
#include "engine/model/x_converter_internal.h"
#include "engine/model/zmx.h"
#include "platform/os/trace.h"

namespace engine::model {

using platform::xfile::XChild;
using platform::xfile::XDataObject;
using platform::xfile::XDataReader;
using platform::xfile::XDocument;

namespace {

struct TemplateGuid {
  XTemplate kind;
  platform::xfile::Guid guid;
};

// In the order of XTemplate.
const std::vector<TemplateGuid>& TemplateGuids() {
  static const std::vector<TemplateGuid> table = [] {
    static const char* const kTexts[] = {
        "3D82AB46-62DA-11CF-AB39-0020AF71E433", "F6F23F41-7686-11CF-8F52-0040333594A3",
        "3D82AB44-62DA-11CF-AB39-0020AF71E433", "F6F23F43-7686-11CF-8F52-0040333594A3",
        "F6F23F40-7686-11CF-8F52-0040333594A3", "1630B821-7842-11CF-8F52-0040333594A3",
        "F6F23F42-7686-11CF-8F52-0040333594A3", "3D82AB4D-62DA-11CF-AB39-0020AF71E433",
        "A42790E1-7810-11CF-8F52-0040333594A3", "3D82AB50-62DA-11CF-AB39-0020AF71E433",
        "3D82AB4F-62DA-11CF-AB39-0020AF71E433", "10DD46A8-775B-11CF-8F52-0040333594A3",
        "E2BF56C0-840F-11CF-8F52-0040333594A3", "3CF169CE-FF7C-44AB-93C0-F78F62D172E2",
        "6F0D123B-BAD2-4167-A0D0-80224F25FABB", "B6E70A0E-8EF9-4E83-94AD-ECC8B0C04897",
        "BF22E553-292C-4781-9FEA-62BD554BDD93",
    };
    std::vector<TemplateGuid> rows;
    for (size_t i = 0; i < std::size(kTexts); ++i) {
      // A text's position becomes its XTemplate value, so one inserted out of enum order would
      // shift the kind of the rows after it.
      TemplateGuid row{static_cast<XTemplate>(i), {}};
      platform::xfile::ParseGuid(kTexts[i], &row.guid);
      rows.push_back(row);
    }
    return rows;
  }();
  return table;
}

}  // namespace

// Objects are recognised by the GUID of their template, not by its name. An unlisted template
// gives kOther, which the walk treats as a plain container and looks through for children.
XTemplate XTemplateOf(const XDataObject& object) {
  for (const TemplateGuid& row : TemplateGuids()) {
    if (row.guid == object.type) return row.kind;
  }
  return XTemplate::kOther;
}

// One state serves the whole process, and LoadXModel resets it at the start. A second conversion
// therefore discards the object of the first, and two must not run at the same time.
XConverterState& XConverter() {
  static XConverterState state;
  return state;
}

std::string XObjectName(const XDataObject& object) { return object.name.empty() ? "$NoName$" : object.name; }

// The state owns the object, but the document belongs to the caller and the device is merely
// forgotten, without a release. getDevice is left alone, so a chosen device source lasts across
// conversions.
void ResetXConverter() {
  XConverterState& s = XConverter();
  delete s.object;
  s.object = nullptr;
  s.document = nullptr;
  s.device = nullptr;
  s.visits = 0;
  s.meshElements = 0;
  ClearXMeshWork();
}

void SetXConverterDevice(platform::gfx::Device* (*getDevice)()) { XConverter().getDevice = getDevice; }

// Also the common clean-up after a failed conversion: called with null it deletes no block and
// just resets the state.
void FreeXModelBlock(uint8_t* block) {
  delete[] block;
  ResetXConverter();
}

namespace {

void FetchConverterDevice() {
  XConverterState& s = XConverter();
  s.device = s.getDevice ? s.getDevice() : display::GetDirect3DDevice();
}

// A new frame named after the object, first among the children of parent
// (siblings therefore end up in the reverse of file order).
FrameData* AddXFrame(const XDataObject& object, FrameData* parent) {
  FrameData* frame = new (std::nothrow) FrameData;
  if (frame == nullptr) return nullptr;
  CopyName(frame->name, XObjectName(object).c_str());
  frame->parent = parent;
  frame->nextSibling = parent->firstChild;
  parent->firstChild = frame;
  return frame;
}

bool ReadXFrameMatrix(const XDataObject& object, FrameData* frame) {
  XDataReader r(object);
  float m[16];
  if (!r.Floats(m, 16)) return false;
  std::memcpy(&frame->baseMatrix, m, sizeof m);
  return true;
}

void RaiseSetLength(AnimationSetData* set, uint32_t time) {
  // Key times are unsigned in the file while the length is signed: a time of 4294967295 is capped
  // at 2147483647 instead of turning negative.
  const int32_t t = static_cast<int32_t>(std::min<uint32_t>(time, std::numeric_limits<int32_t>::max()));
  set->length = std::max(set->length, t);
}

// One key's time and values (TimedFloatKeys: time, value count, values);
// false when fewer values than wanted are there.
bool ReadXKey(XDataReader& r, uint32_t* time, float* values, uint32_t wanted) {
  uint32_t count;
  if (!r.Dword(time) || !r.Dword(&count) || count < wanted || count > r.Remaining() / 4) return false;
  // With a count of 6 and 4 wanted, four values are read and the other 8 bytes skipped, which
  // leaves the reader at the next key's time.
  return r.Floats(values, wanted) && r.Skip(size_t{count - wanted} * 4);
}

template <typename Key>
Key* NewKeys(uint32_t count) {
  return new (std::nothrow) Key[count > 0 ? count : 1]();
}

// Key types 0, 1, 2 and 4 are rotation, scale, position and matrix. Each allocates its new array
// before deleting the old one, so running out of memory leaves the earlier keys in place; a second
// key object of the same type replaces the first. The array is handed to the animation before it
// is filled, so a read that fails midway needs no delete here.
bool ReadXAnimationKey(const XDataObject& object, FrameAnimationData* animation, AnimationSetData* set) {
  XDataReader r(object);
  uint32_t type, count;
  // A key takes at least its time and value count.
  if (!r.Dword(&type) || !r.Dword(&count) || count > r.Remaining() / 8) return false;
  const int32_t n = static_cast<int32_t>(count);
  float v[16];
  uint32_t time;
  switch (type) {
    case 0: {
      RotationKey* keys = NewKeys<RotationKey>(count);
      if (keys == nullptr) return false;
      delete[] animation->rotationKeys;
      animation->rotationKeys = keys;
      animation->rotationKeyCount = n;
      for (int32_t k = 0; k < n; ++k) {
        if (!ReadXKey(r, &time, v, 4)) return false;
        // The file's (w, x, y, z) with the vector part negated.
        keys[k].time = time;
        keys[k].value = {-v[1], -v[2], -v[3], v[0]};
        RaiseSetLength(set, time);
      }
      return true;
    }
    case 1:
    case 2: {
      if (type == 1) {
        ScaleKey* keys = NewKeys<ScaleKey>(count);
        if (keys == nullptr) return false;
        delete[] animation->scaleKeys;
        animation->scaleKeys = keys;
        animation->scaleKeyCount = n;
      } else {
        PositionKey* keys = NewKeys<PositionKey>(count);
        if (keys == nullptr) return false;
        delete[] animation->positionKeys;
        animation->positionKeys = keys;
        animation->positionKeyCount = n;
      }
      for (int32_t k = 0; k < n; ++k) {
        if (!ReadXKey(r, &time, v, 3)) return false;
        const Vector3 value{v[0], v[1], v[2]};
        if (type == 1) {
          animation->scaleKeys[k].time = time;
          animation->scaleKeys[k].value = value;
        } else {
          animation->positionKeys[k].time = time;
          animation->positionKeys[k].value = value;
        }
        RaiseSetLength(set, time);
      }
      return true;
    }
    case 4: {
      MatrixKey* keys = NewKeys<MatrixKey>(count);
      if (keys == nullptr) return false;
      delete[] animation->matrixKeys;
      animation->matrixKeys = keys;
      animation->matrixKeyCount = n;
      for (int32_t k = 0; k < n; ++k) {
        if (!ReadXKey(r, &time, v, 16)) return false;
        keys[k].time = time;
        std::memcpy(&keys[k].value, v, sizeof(Matrix));
        RaiseSetLength(set, time);
      }
      ComputeMatrixKeyChanges(keys, n);
      return true;
    }
    default: return true;  // other key types are skipped
  }
}

bool ReadXAnimationOptions(const XDataObject& object, FrameAnimationData* animation) {
  XDataReader r(object);
  uint32_t openClosed, positionQuality;
  // The first value is read only to reach the second. A position quality of exactly 1 sets
  // positionInterpolation to 1, any other value sets it to 0.
  if (!r.Dword(&openClosed) || !r.Dword(&positionQuality)) return false;
  animation->positionInterpolation = positionQuality == 1 ? 1 : 0;
  return true;
}

bool WalkXDataObject(const XDataObject& object, FrameData* frame, AnimationSetData* set, FrameAnimationData* animation,
                     int pass);

bool WalkXChildren(const XDataObject& object, FrameData* frame, AnimationSetData* set, FrameAnimationData* animation,
                   int pass) {
  // Frame, set and animation are passed by value, so what one child opens holds for its own
  // subtree and not for the siblings after it.
  for (const XChild& child : object.children) {
    // A reference that names no object of the file is passed over.
    const XDataObject* target = platform::xfile::ChildObject(*XConverter().document, child);
    if (target == nullptr) continue;
    if (!WalkXDataObject(*target, frame, set, animation, pass)) return false;
  }
  return true;
}

// Visits one object, then its children with the context it opened. Returning true early skips the
// subtree and goes on with the next object; returning false ends the whole conversion. In the
// first pass frame must not be null, as new frames and meshes go under it; the second pass works
// on set and animation.
bool WalkXDataObject(const XDataObject& object, FrameData* frame, AnimationSetData* set, FrameAnimationData* animation,
                     int pass) {
  XConverterState& s = XConverter();
  // References can lead back to an object already being walked, as from A to B to A, or reach the
  // same one by many paths. The count covers each visit, not each distinct object, and so ends
  // such a walk.
  if (++s.visits > kMaxXWalkVisits) {
    platform::os::Trace(platform::os::TraceArea::kEngine, "X converter: too many objects through references");
    return false;
  }
  const XTemplate kind = XTemplateOf(object);
  if (pass == 0) {
    switch (kind) {
      case XTemplate::kFrame:
        // The new frame replaces the parameter, so the matrix, meshes and inner frames below this
        // object go to it. A matrix outside every frame lands in the root frame.
        frame = AddXFrame(object, frame);
        if (frame == nullptr) return false;
        break;
      case XTemplate::kFrameTransformMatrix:
        if (!ReadXFrameMatrix(object, frame)) return false;
        break;
      case XTemplate::kMesh:
        // A frame holds one mesh. Where F already has one, a further mesh M gets a child frame of
        // F named after M. The next mesh in F becomes another child of F, because the caller's
        // frame is unchanged.
        if (frame->mesh != nullptr) {
          frame = AddXFrame(object, frame);
          if (frame == nullptr) return false;
        }
        // The mesh reads its own children; they are walked after it all the
        // same, in the frame that holds it.
        if (!ReadXMesh(object, frame)) return false;
        break;
      // Skipped with everything under them: a frame reference inside an animation would otherwise
      // add that frame a second time.
      case XTemplate::kAnimationSet:
      case XTemplate::kAnimation:
      case XTemplate::kAnimationKey: return true;
      default: break;
    }
  } else {
    switch (kind) {
      case XTemplate::kAnimationSet: {
        AnimationSetData* added = new (std::nothrow) AnimationSetData;
        if (added == nullptr) return false;
        CopyName(added->setName, XObjectName(object).c_str());
        added->nextSet = s.object->animationSets;
        s.object->animationSets = added;
        set = added;
        animation = nullptr;
        break;
      }
      case XTemplate::kAnimation:
        // An Animation outside every set is ignored, keys and all.
        if (set == nullptr) return true;
        {
          FrameAnimationData* added = new (std::nothrow) FrameAnimationData;
          if (added == nullptr) return false;
          CopyName(added->frameName, XObjectName(object).c_str());
          added->next = set->animations;
          set->animations = added;
          animation = added;
        }
        break;
      case XTemplate::kAnimationKey:
        // An animation is open only where a set is, since the case above returns without one, so
        // set is not null here.
        if (animation != nullptr && !ReadXAnimationKey(object, animation, set)) return false;
        break;
      case XTemplate::kAnimationOptions:
        if (animation != nullptr && !ReadXAnimationOptions(object, animation)) return false;
        break;
      case XTemplate::kFrame:
        // Inside an animation a frame only tells what is animated: its name overwrites the
        // animation's own, and its subtree is left out. Outside one the walk goes on, so sets
        // placed within frames are still found.
        if (animation != nullptr) {
          CopyName(animation->frameName, XObjectName(object).c_str());
          return true;
        }
        break;
      default: break;
    }
  }
  return WalkXChildren(object, frame, set, animation, pass);
}

bool ParseXDocument(FrameData* root, int pass) {
  const XDocument& document = *XConverter().document;
  for (int32_t index : document.topLevel) {
    if (!WalkXDataObject(document.objects[static_cast<size_t>(index)], root, nullptr, nullptr, pass)) return false;
  }
  return true;
}

void GroupXObjectMeshes(ObjectData* object) {
  for (int32_t f = 0; f < object->frameCount; ++f) {
    if (object->frameList[f] != nullptr && object->frameList[f]->mesh != nullptr)
      GroupXMeshTriangles(object->frameList[f]);
  }
}

bool ConvertXDocument(const XDocument* document, bool read, const std::string& error, uint8_t** block, size_t* size) {
  if (block) *block = nullptr;
  if (size) *size = 0;
  if (!read) {
    platform::os::Trace(platform::os::TraceArea::kEngine, "X converter: " + error);
    FreeXModelBlock(nullptr);
    return false;
  }
  // The null test comes first, so nothing is loaded without a place for the result. A failed load
  // and a failed write both drop the object through the same clean-up.
  if (block == nullptr || size == nullptr || !LoadXModel(*document) ||
      !ObjectToZMXBlock(XConverter().object, block, size)) {
    FreeXModelBlock(nullptr);
    return false;
  }
  // The document goes with this call; the object stays until the block is freed.
  XConverter().document = nullptr;
  return true;
}

}  // namespace

bool LoadXModel(const XDocument& document) {
  // Has to come before the device and document are stored, since it clears both.
  ResetXConverter();
  XConverterState& s = XConverter();
  FetchConverterDevice();
  s.document = &document;
  size_t dataBytes = 0;
  // Each object counts once, however many references lead to it, so repeating one mesh through
  // references does not raise the budget.
  for (const XDataObject& object : document.objects) dataBytes += object.data.size();
  s.meshElementBudget = ModelOutputBudget(dataBytes, kXMeshElementsPerDataByte, kMaxXMeshElements);
  s.object = new (std::nothrow) ObjectData;
  // The object is already in the state, so after a failed return the next reset deletes it. A
  // missing device stops the load before any object is walked.
  if (s.object == nullptr || s.device == nullptr) return false;
  s.object->rootFrame = new (std::nothrow) FrameData;
  if (s.object->rootFrame == nullptr) return false;
  for (int pass = 0; pass < 2; ++pass) {
    s.visits = 0;
    if (!ParseXDocument(s.object->rootFrame, pass)) return false;
  }
  // The grouping goes through frameList, which the walk does not fill, so SetupObject has to run
  // first.
  SetupObject(s.object);
  GroupXObjectMeshes(s.object);
  s.normals.clear();
  s.normalIndices.clear();
  // A file without a single mesh gives no object.
  return s.object->frameList != nullptr && s.object->meshList != nullptr && s.object->meshCount > 0;
}

bool ConvertXModel(const char* fileName, uint8_t** block, size_t* size) {
  if (fileName == nullptr) {
    FreeXModelBlock(nullptr);
    return false;
  }
  XDocument document;
  std::string error;
  const bool read = platform::xfile::LoadXFile(platform::xfile::StandardTemplates(), fileName, &document, &error);
  return ConvertXDocument(&document, read, error, block, size);
}

bool ConvertXModelFromMemory(const uint8_t* data, size_t dataSize, uint8_t** block, size_t* size) {
  XDocument document;
  std::string error;
  // Null data is not given to the reader; it takes the same failure path as an unreadable file.
  const bool read = data != nullptr &&
                    platform::xfile::ReadXFile(platform::xfile::StandardTemplates(), data, dataSize, &document, &error);
  return ConvertXDocument(&document, read, error, block, size);
}

}  // namespace engine::model
