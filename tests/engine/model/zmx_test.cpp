// ZMX blocks and files: round trips, the writer's chunks, bad blocks, and
// the object file commands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/model/frames.h"
#include "engine/model/mesh_data.h"
#include "engine/model/object_files.h"
#include "engine/model/zmx.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine::model;
namespace fs = std::filesystem;

std::vector<uint8_t> Write(const ObjectData* object) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(WriteZMXObject(object, &bytes));
  return bytes;
}

ObjectData* Read(const std::vector<uint8_t>& bytes) {
  ObjectData* object = nullptr;
  return ZMXBlockToObject(bytes.data(), bytes.size(), &object) ? object : nullptr;
}

int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Chunks of one chunk list from offset: code, size and payload offset.
// Chunk 138 is followed, outside its size, by that many frame lists.
struct Chunk {
  int32_t code, size;
  size_t payload;
};
std::vector<Chunk> ListAt(const std::vector<uint8_t>& b, size_t at, size_t* end = nullptr) {
  std::vector<Chunk> chunks;
  while (at + 8 <= b.size()) {
    const int32_t code = IntAt(b, at), size = IntAt(b, at + 4);
    chunks.push_back({code, size, at + 8});
    at += 8 + (code == 0 ? 0 : size);
    if (code == 0) break;
    if (code == 138) {
      const int32_t frames = IntAt(b, at - 4);
      for (int32_t i = 0; i < frames; ++i) ListAt(b, at, &at);
    }
  }
  if (end) *end = at;
  return chunks;
}
const Chunk* Find(const std::vector<Chunk>& chunks, int32_t code) {
  for (const Chunk& c : chunks)
    if (c.code == code) return &c;
  return nullptr;
}

// The mesh list of the root frame: header 24, chunk 1 header 8, then the
// frame list.
std::vector<Chunk> RootMeshList(const std::vector<uint8_t>& b) {
  const auto frame = ListAt(b, 32);
  const Chunk* mesh = Find(frame, 103);
  return mesh ? ListAt(b, mesh->payload) : std::vector<Chunk>{};
}

// An object using every record the format stores.
ObjectData* RichObject() {
  ObjectData* object = nullptr;
  EXPECT_TRUE(CreateObject(&object, "root"));
  MeshData* mesh = object->rootFrame->mesh;
  EXPECT_TRUE(SetupMeshData(mesh, 0x112, 4, 6));
  for (int i = 0; i < 4 * 8; ++i) reinterpret_cast<float*>(mesh->vertices)[i] = static_cast<float>(i) * 0.5f;
  const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
  std::memcpy(mesh->indices, indices, sizeof indices);
  mesh->drawVertexCount = 4;
  mesh->drawPrimitiveCount = 2;
  mesh->boneCount = 2;
  mesh->bones = new BoneData[2];
  std::strcpy(mesh->bones[0].boneName, "arm");
  mesh->bones[0].influenceCount = 2;
  mesh->bones[0].vertexIndices = new int32_t[2]{0, 3};
  mesh->bones[0].weights = new float[2]{0.25f, 1.0f};
  mesh->bones[0].offsetMatrix.m[3][1] = 7;
  std::strcpy(mesh->bones[1].boneName, "leg");
  mesh->stageCount = 2;
  mesh->stages = new TextureStageData[2];
  std::strcpy(mesh->stages[0].fileName, "skin.png");
  mesh->stages[1].colourOp = 4;
  mesh->stages[1].texCoordMode = 11;
  mesh->materialGroupsOn = 1;
  mesh->materialGroupCount = 1;
  mesh->materialGroups = new MaterialGroupData[1];
  std::strcpy(mesh->materialGroups[0].groupName, "metal.dds");
  mesh->materialGroups[0].groupIndexCount = 6;
  mesh->materialGroups[0].groupMaterial.power = 12;
  mesh->materialOn = 1;
  mesh->material.emissive = {0.1f, 0.2f, 0.3f, 0.4f};
  mesh->wireframe = 1;
  mesh->ghostMode = 4;
  mesh->shaderOn = 1;
  std::strcpy(mesh->effectFile, "bump.fx");
  mesh->bounds.fileWord = 99;
  mesh->depthBiasOn = 1;
  mesh->slopeScaleBias = 0.5f;
  mesh->alphaTestLevel = 207;
  // Two vertex-animation frames.
  mesh->animationFrameCount = 2;
  mesh->animationFrames = new FrameData[2];
  for (int f = 0; f < 2; ++f) {
    mesh->animationFrames[f].baseMatrix.m[3][0] = static_cast<float>(f + 1);
    mesh->animationFrames[f].mesh = new MeshData();
    SetupMeshData(mesh->animationFrames[f].mesh, 0x002, 4, 0);
  }
  // A child with a declaration mesh and a sibling without a mesh.
  FrameData* child = new FrameData();
  std::strcpy(child->name, "child");
  child->offset = {1, 2, 3};
  child->limbScale = {2, 2, 2};
  child->mesh = new MeshData();
  const platform::gfx::VertexElement decl[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 1, 0, 5, 0}, platform::gfx::kDeclEnd};
  EXPECT_TRUE(SetMeshDeclaration(child->mesh, decl, 20, 3, 0));
  AttachFrameToParent(object->rootFrame, child);
  AddFrame(object, nullptr, "sibling");
  // Three tracks, the last sampled: 10 frames of 4 bones.
  object->animationSets = new AnimationSetData();
  std::strcpy(object->animationSets->setName, "walk");
  object->animationSets->length = 30;
  FrameAnimationData* a = new FrameAnimationData();
  std::strcpy(a->frameName, "root");
  a->positionKeyCount = 2;
  a->positionKeys = new PositionKey[2]{{0, {1, 2, 3}, {0.1f, 0, 0}}, {10, {2, 2, 3}, {}}};
  a->rotationKeyCount = 1;
  a->rotationKeys = new RotationKey[1]{{5, {0, 0.7f, 0, 0.7f}}};
  a->scaleKeyCount = 1;
  a->scaleKeys = new ScaleKey[1]{{0, {1, 1, 1}, {}}};
  a->matrixKeyCount = 1;
  a->matrixKeys = new MatrixKey[1];
  a->matrixKeys[0].time = 3;
  a->matrixKeys[0].value.m[2][2] = 5;
  FrameAnimationData* b = new FrameAnimationData();
  std::strcpy(b->frameName, "child");
  FrameAnimationData* c = new FrameAnimationData();
  std::strcpy(c->frameName, "sibling");
  c->hasKeys = 0;
  c->vertexBoneCount = 3;
  c->vertexBones = new int32_t[3]{0, 1, 3};
  c->sampledFrameCount = 10;
  c->boneCount = 4;
  c->sampledMatrices = new Matrix*[10];
  for (int f = 0; f < 10; ++f) {
    c->sampledMatrices[f] = new Matrix[4];
    for (int bone = 0; bone < 4; ++bone) c->sampledMatrices[f][bone].m[0][0] = static_cast<float>(f * 4 + bone);
  }
  a->next = b;
  b->next = c;
  object->animationSets->animations = a;
  object->customDataSize = 5;
  object->customData = new uint8_t[5]{1, 2, 3, 4, 5};
  return object;
}

TEST(ZmxFormat, EmptyObjectWritesEmptyVertexChunkAndReadsBack) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "thing"));
  const auto bytes = Write(object);
  EXPECT_EQ(IntAt(bytes, 0), 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 4), 8), "MAGICZMX");
  EXPECT_EQ(IntAt(bytes, 12), 1062);
  const auto mesh = RootMeshList(bytes);
  const Chunk* vertices = Find(mesh, 115);
  ASSERT_NE(vertices, nullptr);
  EXPECT_EQ(vertices->size, 0);
  EXPECT_EQ(Find(mesh, 116), nullptr);
  ObjectData* back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->rootFrame->name, "thing");
  ASSERT_NE(back->rootFrame->mesh, nullptr);
  EXPECT_EQ(back->rootFrame->mesh->vertexCount, 0);
  EXPECT_EQ(back->rootFrame->firstChild, nullptr);
  EXPECT_EQ(back->animationSets, nullptr);
  EXPECT_EQ(Write(back), bytes);
  FreeObjectData(&object);
  FreeObjectData(&back);
}

TEST(ZmxFormat, RichObjectRoundTripsByteForByte) {
  ObjectData* object = RichObject();
  const auto first = Write(object);
  ObjectData* back = Read(first);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Write(back), first);

  // The chunks the writer gives a 0x112 mesh of 4 vertices and 6 indices.
  const auto mesh = RootMeshList(first);
  EXPECT_EQ(IntAt(first, Find(mesh, 113)->payload), 4);
  EXPECT_EQ(IntAt(first, Find(mesh, 114)->payload), 6);
  EXPECT_EQ(Find(mesh, 120), nullptr);
  EXPECT_EQ(Find(mesh, 115)->size, 128);
  EXPECT_EQ(Find(mesh, 116)->size, 12);
  // Chunk 138 holds 2 and the two frame lists follow it outside its size.
  const Chunk* frames = Find(mesh, 138);
  EXPECT_EQ(IntAt(first, frames->payload), 2);
  EXPECT_EQ(IntAt(first, frames->payload + 4), 101);

  // What came back.
  const MeshData* m = back->rootFrame->mesh;
  EXPECT_EQ(m->bones[0].vertexIndices[1], 3);
  EXPECT_EQ(m->bones[0].offsetMatrix.m[3][1], 7);
  EXPECT_STREQ(m->bones[1].boneName, "leg");
  EXPECT_STREQ(m->stages[0].fileName, "skin.png");
  EXPECT_EQ(m->stages[1].texCoordMode, 11);
  EXPECT_EQ(m->materialGroups[0].groupMaterial.power, 12);
  EXPECT_STREQ(m->effectFile, "bump.fx");
  EXPECT_EQ(m->animationFrames[1].baseMatrix.m[3][0], 2);
  EXPECT_EQ(m->animationFrames[1].mesh->vertexCount, 4);
  const FrameData* child = back->rootFrame->firstChild;
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, back->rootFrame);  // children are linked to their parent
  EXPECT_EQ(child->mesh->fvf, 0u);
  EXPECT_EQ(child->mesh->declaration[1].usage, 5);
  EXPECT_EQ(child->offset.z, 3);
  EXPECT_STREQ(back->rootFrame->nextSibling->name, "sibling");
  const FrameAnimationData* c = back->animationSets->animations->next->next;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->hasKeys, 0);
  EXPECT_EQ(c->sampledMatrices[9][3].m[0][0], 39);
  EXPECT_EQ(back->customDataSize, 5);
  EXPECT_EQ(back->customData[4], 5);

  // Three tracks nest through chunk 220; the sampled one writes 2560 bytes.
  const auto set = ListAt(first, Find(ListAt(first, 24), 2)->payload);
  const auto track1 = ListAt(first, Find(set, 203)->payload);
  const auto track2 = ListAt(first, Find(track1, 220)->payload);
  const auto track3 = ListAt(first, Find(track2, 220)->payload);
  EXPECT_EQ(Find(track3, 220), nullptr);
  EXPECT_EQ(Find(track3, 405)->size, 10 * 4 * 64);

  // A duplicate is a copy that shares nothing.
  ObjectData* copy = nullptr;
  ASSERT_TRUE(DuplicateObjectData(&copy, object));
  EXPECT_NE(copy->rootFrame->mesh->vertices, object->rootFrame->mesh->vertices);
  EXPECT_EQ(Write(copy), first);
  FreeObjectData(&copy);
  FreeObjectData(&object);
  FreeObjectData(&back);
}

TEST(ZmxFormat, LongNamesLowerCaseMagicAndOldCustomData) {
  ObjectData* object = nullptr;
  ASSERT_TRUE(CreateObject(&object, "x"));
  object->rootFrame->offset = {4, 5, 6};
  auto bytes = Write(object);
  // Make the frame name 300 characters long in the block itself.
  const size_t name = 32 + 8;  // the 101 chunk's payload
  const int32_t oldLength = IntAt(bytes, name);
  std::vector<uint8_t> longName(bytes.begin(), bytes.begin() + static_cast<long>(name));
  const std::string text(300, 'n');
  const int32_t n = 300, size = 304;
  std::memcpy(longName.data() + name - 4, &size, 4);
  longName.insert(longName.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
  longName.insert(longName.end(), text.begin(), text.end());
  longName.insert(longName.end(), bytes.begin() + static_cast<long>(name + 4 + oldLength), bytes.end());
  // The enclosing chunk 1 grows by the same amount.
  const int32_t chunk1 = IntAt(bytes, 28) + 300 - oldLength;
  std::memcpy(longName.data() + 28, &chunk1, 4);
  ObjectData* back = Read(longName);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back->rootFrame->name), std::string(255, 'n'));
  EXPECT_EQ(back->rootFrame->offset.z, 6);  // the chunks after it were read
  FreeObjectData(&back);

  std::memcpy(bytes.data() + 4, "magiczmx", 8);
  back = Read(bytes);
  ASSERT_NE(back, nullptr);
  FreeObjectData(&back);
  std::memcpy(bytes.data() + 4, "MAGICZMY", 8);
  EXPECT_EQ(Read(bytes), nullptr);

  // Version 1: the custom data follows a header whose size is its size.
  bytes = Write(object);
  const int32_t one = 1;
  std::memcpy(bytes.data() + 12, &one, 4);
  bytes.resize(bytes.size() - 20);  // drop chunk 406 (empty) and the end mark
  const uint8_t old[] = {0x63, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9};
  bytes.insert(bytes.end(), old, old + sizeof old);
  back = Read(bytes);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->customDataSize, 3);
  EXPECT_EQ(back->customData[2], 9);
  FreeObjectData(&back);
  FreeObjectData(&object);
}

TEST(ZmxFormat, BadBlocksFailWithoutAnObject) {
  ObjectData* object = RichObject();
  const auto good = Write(object);
  FreeObjectData(&object);
  // Every cut of the block fails cleanly (the full block is the only one
  // that reads; a cut inside the optional custom-data tail may too).
  for (size_t cut = 0; cut + 28 < good.size(); cut += 7) {
    std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
    ObjectData* back = Read(part);
    EXPECT_EQ(back, nullptr) << "cut at " << cut;
    FreeObjectData(&back);
  }
  // Overwrite single words of the mesh with hostile values.
  const auto mesh = RootMeshList(good);
  struct Patch {
    int32_t code;
    size_t at;  // within the payload
    int32_t value;
  };
  const Patch patches[] = {
      {113, 0, 0x7FFFFFFF},  // vertex count far beyond the bytes
      {112, 0, -4},          // negative vertex size
      {112, 0, 30},          // vertex size not a whole number of floats
      {114, 0, 70000},       // too many indices
      {116, 0, 9},           // an index past the vertex count
      {121, 0, 100000},      // more bones than the list can hold
      {127, 0, -1},          // negative stage count
      {138, 0, 0x10000000},  // animation frames beyond the block
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    const Chunk* chunk = Find(mesh, p.code);
    ASSERT_NE(chunk, nullptr) << p.code;
    std::memcpy(bad.data() + chunk->payload + p.at, &p.value, 4);
    ObjectData* back = Read(bad);
    EXPECT_EQ(back, nullptr) << "chunk " << p.code;
    FreeObjectData(&back);
  }
  // A chunk size reaching past the block.
  std::vector<uint8_t> bad = good;
  const int32_t huge = 0x7FFFFFF0;
  std::memcpy(bad.data() + 28, &huge, 4);
  EXPECT_EQ(Read(bad), nullptr);
  // Frames nested beyond any model's depth are refused, not recursed into.
  std::vector<uint8_t> deep(good.begin(), good.begin() + 24);
  const int levels = 5000;
  for (int i = 0; i < levels; ++i) {
    const int32_t header[2] = {i == 0 ? 1 : 104, 0x7FFFFFFF};
    deep.insert(deep.end(), reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 8);
  }
  // Patch the sizes from the inside out so every one is exact.
  deep.insert(deep.end(), 8 * (levels + 2), 0);
  for (int i = levels - 1; i >= 0; --i) {
    const int32_t size = static_cast<int32_t>(deep.size() - (24 + 8 * static_cast<size_t>(i) + 8));
    std::memcpy(deep.data() + 24 + 8 * i + 4, &size, 4);
  }
  EXPECT_EQ(Read(deep), nullptr);
  object = nullptr;
  EXPECT_FALSE(ZMXBlockToObject(nullptr, 0, &object));
}

// Siblings are not levels of the tree: a frame with thousands of children
// (a sibling chain far longer than the nesting the reader allows) writes
// and reads back whole, in order.
TEST(ZmxFormat, LongSiblingChainsReadBack) {
  ObjectData* object = new ObjectData;
  object->rootFrame = new FrameData;
  const int children = 6000;
  FrameData** link = &object->rootFrame->firstChild;
  for (int i = 0; i < children; ++i) {
    *link = new FrameData;
    CopyName((*link)->name, ("child" + std::to_string(i)).c_str());
    (*link)->parent = object->rootFrame;
    link = &(*link)->nextSibling;
  }
  const auto bytes = Write(object);
  FreeObjectData(&object);
  ObjectData* back = Read(bytes);
  ASSERT_NE(back, nullptr);
  int i = 0;
  for (const FrameData* child = back->rootFrame->firstChild; child; child = child->nextSibling, ++i) {
    ASSERT_EQ(std::string(child->name), "child" + std::to_string(i));
    EXPECT_EQ(child->parent, back->rootFrame);
  }
  EXPECT_EQ(i, children);
  EXPECT_EQ(Write(back), bytes);
  FreeObjectData(&back);
}

class ObjectFiles : public ::testing::Test {
 protected:
  void SetUp() override { engine::SetSharedErrorRecord(&errors_); }
  void TearDown() override { engine::SetSharedErrorRecord(nullptr); }
  std::string Path(const char* name) const { return folder_.File(name); }
  testsupport::TempFolder folder_{"vantrel-model"};
  engine::ErrorHandlerData errors_;
};

TEST_F(ObjectFiles, LoadSaveAndTheirErrors) {
  ObjectData* object = RichObject();
  // Saving restores the unskinned vertices first.
  MeshData* mesh = object->rootFrame->mesh;
  mesh->vertexBackupBytes = static_cast<size_t>(mesh->vertexCount) * static_cast<size_t>(mesh->vertexSize);
  mesh->vertexBackup = new uint8_t[mesh->vertexBackupBytes]();
  BuildObjectLists(object);
  ASSERT_TRUE(SaveObjectFile(Path("ship.zmx").c_str(), object));
  EXPECT_EQ(reinterpret_cast<float*>(mesh->vertices)[5], 0.0f);
  // Never over an existing file.
  errors_.currentError = 0;
  EXPECT_FALSE(SaveObjectFile(Path("ship.zmx").c_str(), object));
  EXPECT_EQ(errors_.currentError, 106);

  fs::copy_file(Path("ship.zmx"), Path("ship2.ZMX"));
  for (const char* name : {"ship.zmx", "ship2.ZMX"}) {
    ObjectData* back = nullptr;
    ASSERT_TRUE(LoadObjectFile(Path(name).c_str(), &back)) << name;
    EXPECT_EQ(Write(back), Write(object));
    FreeObjectData(&back);
  }
  struct Case {
    const char* name;
    bool create;
    int32_t error;
  };
  const Case cases[] = {
      {"missing.zmx", false, 105}, {"nodot", true, 7018},  {"nodot2", false, 105},
      {"part.md3", false, 7018},   {"ship.x", true, 7018}, {"broken.zmx", true, 7018},
  };
  for (const Case& c : cases) {
    if (c.create) std::ofstream(Path(c.name)) << "not a model";
    errors_.currentError = 0;
    ObjectData* back = reinterpret_cast<ObjectData*>(1);
    EXPECT_FALSE(LoadObjectFile(Path(c.name).c_str(), &back)) << c.name;
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(errors_.currentError, c.error) << c.name;
  }
  FreeObjectData(&object);
}

TEST(EngineTempFolder, FromTheCoreRecordOrThePrivateFolder) {
  engine::CoreData core{};
  const engine::CoreData empty{};  // no temporary folder set: never the root
  // Names are appended to it: forward slashes, one at the end.
  for (const char* given : {"C:\\temp\\zrbdata", "C:\\temp\\zrbdata\\", "C:/temp/zrbdata/"}) {
    std::strcpy(core.tempFolder, given);
    SetupEngineTempFolder(&core);
    EXPECT_EQ(EngineTempFolder, "C:/temp/zrbdata/") << given;
  }
  for (const engine::CoreData* given : {static_cast<const engine::CoreData*>(nullptr), &empty}) {
    SetupEngineTempFolder(given);
    EXPECT_NE(EngineTempFolder.find("zrbdata"), std::string::npos);
    EXPECT_EQ(EngineTempFolder.back(), '/');
  }
}

}  // namespace
