// Loading, saving, cloning, instancing and deleting numbered objects on the
// real device: objects from model files the tests write (X, 3DS, MD2, MD3,
// MDL through the loader's dispatch, and ZMX) drawn by the object hooks and
// read back, the delete callbacks, the level-of-detail copies and the
// commands' errors.
#include "engine/scene/object_loading.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/object_files.h"
#include "engine/model/object_manager.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/object_animation.h"
#include "engine/scene/object_transform.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"
#include "tests/engine/scene/object_scene_fixture.h"
#include "tests/support/file_steps.h"
#include "tests/support/model_files.h"

namespace {

using namespace engine;
using namespace objscene;
namespace ob = engine::objects;
namespace fs = std::filesystem;
using model::ObjectData;

// A body box with an arm box beside it (frames "Body" and "Arm"), and a
// position track that carries the body 4 units along x over 40 frames.
std::string BodyWithArm() {
  return XFile("Frame Body {\n" + Translation(0, 0, 0) + BoxMesh("BodyMesh", -1, -1, -1, 1, 1, 1) + "Frame Arm {\n" +
               Translation(1.5f, 0, 0) + BoxMesh("ArmMesh", 0, -0.25f, -0.25f, 1, 0.25f, 0.25f) + "}\n}\n" +
               PositionAnimation("Walk", "Body", {{0, 0, 0, 0}, {40, 4, 0, 0}}));
}

ObjectData* Object(int32_t n) { return ob::FindObject(n); }

// Only the given objects are drawn.
void ShowOnly(std::initializer_list<int32_t> shown) {
  for (int32_t n = 1; n < ob::State().objectTableSize; ++n)
    if (ObjectData* o = Object(n)) o->visible = 0;
  for (int32_t n : shown) Object(n)->visible = 1;
}

class ObjectLoadingTest : public ObjectSceneTest {
 protected:
  testsupport::TempFolder folder_{"objload"};

  std::string Write(const std::string& name, std::string_view text) {
    const std::string path = folder_.File(name);
    WriteFile(path, text);
    return path;
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // The object placed in front of the camera at three times its radius.
  static void Frame(int32_t n) {
    const model::CollisionData& b = Object(n)->bounds;
    const float r = std::max(b.radius, 0.5f);
    ob::PositionObject(n, -b.boundsCentre.x, -b.boundsCentre.y, 3.0f * r - b.boundsCentre.z);
  }
};

TEST_F(ObjectLoadingTest, LoadedSavedClonedAndInstancedObjectsDrawIdentically) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_TRUE(ob::ObjectLoaded(1));
  EXPECT_EQ(Object(1)->frameCount, 3);  // the file's frames below an unnamed root
  ob::PositionObject(1, 0, 0, 8);
  ShowOnly({1});
  const testsupport::SurfaceImage reference = Render();
  ASSERT_GT(Covered(reference), 200);
  EXPECT_TRUE(CoveredAt(reference, reference.width / 2, reference.height / 2));

  const std::string zmx = folder_.File("model.zmx");
  ob::SaveObject(zmx.c_str(), 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_TRUE(fs::exists(zmx));
  ob::LoadObject(zmx.c_str(), 2);
  ob::CloneObject(3, 1);
  ob::InstanceObject(4, 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  ob::PositionObject(2, 0, 0, 8);  // the clone takes the source's position, the others are placed
  ob::PositionObject(4, 0, 0, 8);
  for (int32_t n : {2, 3, 4}) {
    ASSERT_TRUE(ob::ObjectLoaded(n)) << n;
    ShowOnly({n});
    EXPECT_EQ(Render().pixels, reference.pixels) << "object " << n;
  }
  // Moved, the instance draws the source's meshes under its own transform.
  ob::PositionObject(4, 2, 0, 8);
  ShowOnly({4});
  const testsupport::SurfaceImage moved = Render();
  EXPECT_NE(moved.pixels, reference.pixels);
  EXPECT_GT(Covered(moved), 200);
}

TEST_F(ObjectLoadingTest, ModelFormatsLoadThroughTheDispatchAndRoundTripThroughZmx) {
  using namespace testsupport;
  const std::vector<uint8_t> box3ds = Chunk3ds(
      0x4D4D,
      Join({Chunk3ds(0x0002, Bytes{}.U32(3).data),
            Chunk3ds(
                0x3D3D,
                Chunk3ds(
                    0x4000,
                    Join({Bytes{}.CText("tri").data,
                          Chunk3ds(
                              0x4100,
                              Join({Chunk3ds(0x4110,
                                             Bytes{}
                                                 .U16(3)
                                                 .F32(-1)
                                                 .F32(-1)
                                                 .F32(0)
                                                 .F32(0)
                                                 .F32(1)
                                                 .F32(0)
                                                 .F32(1)
                                                 .F32(-1)
                                                 .F32(0)
                                                 .data),
                                    Chunk3ds(0x4120, Bytes{}.U16(1).U16(0).U16(1).U16(2).U16(7).data)}))})))}));
  fs::create_directories(folder_.path() / "sarge");
  Write("sarge/lower.md3", MakeMd3Part(2, 1, {{"l_legs", "legs.tga", 2, 5, 3}}));
  Write("sarge/upper.md3", MakeMd3Part(2, 0, {{"u_torso", "torso.tga", 2, 3, 1}}));
  const struct {
    const char* name;
    std::string path;
  } models[] = {
      {"x", Write("m.x", BodyWithArm())},
      {"3ds", Write("m.3ds", box3ds)},
      {"md2", Write("m.md2", MakeMd2(Md2Fixture{}))},
      {"md3", folder_.File("sarge.md3")},
      // Upper case: the skins still come from the engine temporary folder.
      {"mdl", Write("m.MDL", MakeMdl(MdlFixture{}))},
  };
  int32_t n = 1;
  for (const auto& model : models) {
    SCOPED_TRACE(model.name);
    SetRunTimeError(0);
    ob::LoadObject(model.path.c_str(), n);
    ASSERT_EQ(GetRunTimeError(), 0);
    ASSERT_TRUE(ob::ObjectLoaded(n));
    EXPECT_GT(Object(n)->meshCount, 0);
    if (std::string_view(model.name) == "mdl") {
      const model::TextureStageData& stage = Object(n)->meshList[0]->stages[0];
      EXPECT_EQ(std::string_view(stage.fileName).substr(0, 5), "skin.");  // "skin.<process>.<hash>.bmp"
      EXPECT_NE(stage.texture, nullptr);
      // The saved object names the skin; beside the ZMX file it is found again.
      fs::copy_file(model::EngineTempFolder + stage.fileName, folder_.File(stage.fileName));
      fs::remove(model::EngineTempFolder + stage.fileName);
    }
    const std::string zmx = folder_.File(std::string(model.name) + ".zmx");
    ob::SaveObject(zmx.c_str(), n);
    ob::LoadObject(zmx.c_str(), n + 1);
    ASSERT_EQ(GetRunTimeError(), 0);
    Frame(n);
    Frame(n + 1);
    ShowOnly({n});
    const testsupport::SurfaceImage original = Render();
    ShowOnly({n + 1});
    EXPECT_EQ(Render().pixels, original.pixels);
    n += 2;
  }
}

TEST_F(ObjectLoadingTest, LoadRefusesTakenNumbersMissingFilesAndOverlongNames) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  ASSERT_TRUE(ob::ObjectLoaded(1));
  ObjectData* first = Object(1);
  ob::LoadObject(x.c_str(), 1);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectExists);
  EXPECT_EQ(Object(1), first);  // untouched

  const struct {
    std::string name;
    int32_t number;
    int32_t error;
  } cases[] = {
      {x, 0, errors::kObjectNumberIllegal},
      {x, 22000001, errors::kObjectNumberIllegal},
      {folder_.File("missing.x"), 2, errors::kObjectFileMissing},
      {"broken.zmx", 2, errors::kObjectFileMissing},
      // A name that fills the 259 characters is looked for as it is; one
      // character more is refused before it is copied anywhere.
      {std::string(259, 'a'), 2, errors::kObjectFileMissing},
      {std::string(260, 'a'), 2, errors::kObjectLoadFailed},
      {x + std::string(300, '/'), 2, errors::kObjectLoadFailed},
  };
  for (const auto& c : cases) {
    SetRunTimeError(0);
    ob::LoadObject(c.name.c_str(), c.number);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.name.size() << " " << c.number;
    EXPECT_FALSE(ob::ObjectLoaded(2));
  }
  SetRunTimeError(0);
  ob::LoadObject(nullptr, 2);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectLoadFailed);

  // A file that is not a model leaves the number empty.
  const std::string bad = Write("bad.zmx", std::string_view("MAGICZMX but nothing after it"));
  SetRunTimeError(0);
  ob::LoadObject(bad.c_str(), 2);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectLoadFailed);
  EXPECT_FALSE(ob::ObjectLoaded(2));
}

TEST_F(ObjectLoadingTest, TexturesComeFromTheModelsFolder) {
  // A 1 x 1 24-bit BMP beside the model; the model's material names it.
  testsupport::Bytes bmp;
  bmp.U8('B').U8('M').U32(58).U32(0).U32(54).U32(40).I32(1).I32(1).U16(1).U16(24).U32(0).U32(4).I32(0).I32(0);
  bmp.U32(0).U32(0).U8(0).U8(0).U8(255).U8(0);
  fs::create_directories(folder_.path() / "skins");
  Write("skins/red.bmp", bmp.data);
  std::string mesh = BoxMesh("M", -1, -1, -1, 1, 1, 1);
  // Texture coordinates and a material list go inside the mesh, before its
  // closing brace.
  std::string inner = "MeshTextureCoords { 24;\n";
  for (int k = 0; k < 24; ++k) inner += std::string("0.5;0.5;") + (k == 23 ? ";\n" : ",\n");
  inner +=
      "}\nMeshMaterialList { 1; 12; 0,0,0,0,0,0,0,0,0,0,0,0;;\n"
      "Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"red.bmp\"; } }\n}\n";
  mesh.insert(mesh.rfind('}'), inner);
  const std::string x = Write("skins/box.x", XFile("Frame Box {\n" + mesh + "}\n"));
  ob::LoadObject(x.c_str(), 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  const model::MeshData* loaded = Object(1)->meshList[0];
  ASSERT_GT(loaded->stageCount, 0);
  EXPECT_NE(loaded->stages[0].imageNumber, 0);
  EXPECT_NE(loaded->stages[0].texture, nullptr);
  // Names written on Windows find their files in any letter case: the bare
  // name in the model's folder, and the name with its sub-folder.
  fs::create_directories(folder_.path() / "skins" / "tex");
  Write("skins/tex/green.bmp", bmp.data);
  for (const auto& [named, number] : {std::pair{"RED.BMP", 3}, std::pair{"TEX\\Green.Bmp", 4}}) {
    std::string renamed = XFile("Frame Box {\n" + mesh + "}\n");
    renamed.replace(renamed.find("red.bmp"), 7, named);
    const std::string file = Write("skins/windows" + std::to_string(number) + ".x", renamed);
    ob::LoadObject(file.c_str(), number);
    ASSERT_TRUE(ob::ObjectLoaded(number)) << named;
    EXPECT_NE(Object(number)->meshList[0]->stages[0].texture, nullptr) << named;
  }
  // The same model one folder up finds no texture there; two meshes name
  // it, and the model area says so once, naming the model.
  const std::string twice = Write("twice.x", XFile("Frame Box {\n" + mesh + "}\nFrame Box2 {\n" + mesh + "}\n"));
  static std::vector<std::string> lines;
  lines.clear();
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    if (area == platform::os::TraceArea::kModel) lines.emplace_back(text);
  });
  platform::os::SetTraceAreas("model");
  ob::LoadObject(twice.c_str(), 2);
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
  ASSERT_TRUE(ob::ObjectLoaded(2));
  ASSERT_EQ(Object(2)->meshCount, 2);
  EXPECT_EQ(Object(2)->meshList[0]->stages[0].texture, nullptr);
  EXPECT_EQ(Object(2)->meshList[1]->stages[0].texture, nullptr);
  const auto missing = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.starts_with("texture \"red.bmp\" not found") && line.ends_with("asked for by model \"" + twice + "\"");
  });
  EXPECT_EQ(missing, 1);
}

TEST_F(ObjectLoadingTest, SaveWritesZmxOnly) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  const struct {
    const char* name;
    int32_t error;
    bool written;
  } cases[] = {
      {"upper.ZMX", 0, true},
      {"other.x", errors::kObjectSaveExtensionIllegal, false},
      {"zmx", errors::kObjectSaveExtensionIllegal, false},
  };
  for (const auto& c : cases) {
    SetRunTimeError(0);
    ob::SaveObject(folder_.File(c.name).c_str(), 1);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.name;
    EXPECT_EQ(fs::exists(folder_.File(c.name)), c.written) << c.name;
  }
  // An existing file is never written over.
  const auto size = fs::file_size(folder_.File("upper.ZMX"));
  ob::PositionObject(1, 5, 5, 5);
  SetRunTimeError(0);
  ob::SaveObject(folder_.File("upper.ZMX").c_str(), 1);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectFileExists);
  EXPECT_EQ(fs::file_size(folder_.File("upper.ZMX")), size);
  // A name taken by a folder or a dangling link is refused too (the link's
  // target is not made), and a save that writes nothing says so.
  fs::create_directory(folder_.File("folder.zmx"));
  fs::create_symlink(folder_.File("target.zmx"), folder_.File("dangling.zmx"));
  const struct {
    std::string path;
    int32_t error;
  } unwritten[] = {
      {folder_.File("folder.zmx"), errors::kObjectFileExists},
      {folder_.File("dangling.zmx"), errors::kObjectFileExists},
      {folder_.File("no-such-folder/a.zmx"), errors::kObjectFileNotSaved},
  };
  for (const auto& c : unwritten) {
    SetRunTimeError(0);
    ob::SaveObject(c.path.c_str(), 1);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.path;
  }
  EXPECT_FALSE(fs::exists(folder_.File("target.zmx")));
  // Missing objects and null names.
  SetRunTimeError(0);
  ob::SaveObject(folder_.File("none.zmx").c_str(), 7);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectNotExist);
  SetRunTimeError(0);
  ob::SaveObject(nullptr, 1);
  EXPECT_EQ(GetRunTimeError(), 0);
}

// Another program saving the same new name at the same moment: its file
// appears after this save found the name free, just before its rename.
std::string g_otherProgramsFile;
void AnotherProgramSavesFirst(const char* step, size_t) {
  if (std::string_view(step) == "flushed" && !g_otherProgramsFile.empty())
    platform::os::WriteWholeFile(std::exchange(g_otherProgramsFile, ""), "theirs", 6);
}

TEST_F(ObjectLoadingTest, ANameTakenWhileTheSaveWritesIsNotWrittenOver) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  const std::string name = folder_.File("raced.zmx");
  g_otherProgramsFile = name;
  testsupport::SetFileStepHook(AnotherProgramSavesFirst);
  SetRunTimeError(0);
  ob::SaveObject(name.c_str(), 1);
  testsupport::SetFileStepHook(nullptr);
  EXPECT_EQ(GetRunTimeError(), errors::kObjectFileExists);
  EXPECT_EQ(platform::os::ReadWholeFile(name).value_or(std::vector<uint8_t>{}),
            (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));
  for (const auto& entry : fs::directory_iterator(folder_.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  SetRunTimeError(0);
}

// Two programs (children of this one) saving one object under one new name,
// both past the check that the name is free before either renames: one
// saves, the other is refused with 106, in every round.
TEST_F(ObjectLoadingTest, OfTwoProgramsSavingOneNewNameOneSavesAndTheOtherGets106) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string name = folder_.File("both" + std::to_string(round) + ".zmx");
    const auto results = testsupport::RaceTwoPrograms([&](int i) {
      SetRunTimeError(0);
      ob::PositionObject(1, static_cast<float>(i), 0, 0);  // each saves its own object
      ob::SaveObject(name.c_str(), 1);
      return GetRunTimeError() == 0 ? 0 : GetRunTimeError() == errors::kObjectFileExists ? 1 : 2;
    });
    EXPECT_EQ(std::min(results[0], results[1]), 0);
    EXPECT_EQ(std::max(results[0], results[1]), 1) << "both saved: one object replaced the other";
  }
  for (const auto& entry : fs::directory_iterator(folder_.path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// What the delete callbacks saw: (object number, user value) in call order.
std::vector<std::pair<int32_t, int32_t>> gCalls;
void Record(int32_t number, int32_t value) { gCalls.emplace_back(number, value); }
// A callback that deletes the object it is called for.
void DeleteItself(int32_t number, int32_t) {
  gCalls.emplace_back(number, -2);
  ob::DeleteObject(number);
}

TEST_F(ObjectLoadingTest, DeletionRunsTheCallbacksOthersRegistered) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  for (int32_t i = 0; i < 26; ++i) ob::AddObjectDeleteCallback(1, Record, 100 + i);
  EXPECT_EQ(GetRunTimeError(), 0);  // the 26th is ignored silently
  gCalls.clear();
  ob::DeleteObject(1);
  EXPECT_FALSE(ob::ObjectLoaded(1));
  ASSERT_EQ(gCalls.size(), 25u);
  for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(gCalls[i], std::make_pair(1, 100 + i));

  // A callback may delete the object itself: the list runs once.
  ob::LoadObject(x.c_str(), 2);
  ob::AddObjectDeleteCallback(2, DeleteItself, 0);
  ob::AddObjectDeleteCallback(2, Record, 7);
  gCalls.clear();
  ob::DeleteObject(2);
  EXPECT_FALSE(ob::ObjectLoaded(2));
  EXPECT_EQ(gCalls, (std::vector<std::pair<int32_t, int32_t>>{{2, -2}, {2, 7}}));

  // Instances take no callbacks and leave with their source.
  ob::LoadObject(x.c_str(), 3);
  ob::InstanceObject(4, 3);
  ob::InstanceObject(5, 3);
  SetRunTimeError(0);
  ob::AddObjectDeleteCallback(4, Record, 1);
  EXPECT_EQ(GetRunTimeError(), 0);
  gCalls.clear();
  ob::DeleteObject(3);
  EXPECT_TRUE(gCalls.empty());
  for (int32_t n : {3, 4, 5}) EXPECT_FALSE(ob::ObjectLoaded(n)) << n;
  ob::DeleteObject(3);  // an empty number: nothing, no error
  EXPECT_EQ(GetRunTimeError(), 0);
}

TEST_F(ObjectLoadingTest, DeleteObjectRangeDeletesEveryNumberOfTheRange) {
  const std::string x = Write("model.x", BodyWithArm());
  for (int32_t n : {3, 5, 6}) ob::LoadObject(x.c_str(), n);
  for (int32_t n : {3, 5, 6}) ob::AddObjectDeleteCallback(n, Record, n * 10);
  gCalls.clear();
  ob::DeleteObjectRange(5, 3);
  ob::DeleteObjectRange(0, 10);
  ob::DeleteObjectRange(3, 0);
  EXPECT_TRUE(gCalls.empty());
  for (int32_t n : {3, 5, 6}) EXPECT_TRUE(ob::ObjectLoaded(n));
  ob::DeleteObjectRange(3, 5);  // 4 is empty and skipped silently
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_EQ(gCalls, (std::vector<std::pair<int32_t, int32_t>>{{3, 30}, {5, 50}}));
  EXPECT_FALSE(ob::ObjectLoaded(3));
  EXPECT_FALSE(ob::ObjectLoaded(5));
  EXPECT_TRUE(ob::ObjectLoaded(6));
  ob::DeleteObjectRange(6, 2147483647);  // to the top of the int range
  EXPECT_FALSE(ob::ObjectLoaded(6));
}

TEST_F(ObjectLoadingTest, LevelOfDetailCopiesGoToSameNamedFramesOnly) {
  const std::string full = Write("full.x", BodyWithArm());
  // The low-detail source: a smaller body, and a leg no frame of the object has.
  const std::string low = Write("low.x", XFile("Frame body {\n" + BoxMesh("B", -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f) +
                                               "Frame Leg {\n" + BoxMesh("L", 0, 0, 0, 1, 1, 1) + "}\n}\n"));
  ob::LoadObject(full.c_str(), 1);
  ob::LoadObject(low.c_str(), 2);
  ob::LoadObject(low.c_str(), 3);
  ob::AddLODToObject(1, 2, 0, 20.0f);
  ASSERT_EQ(GetRunTimeError(), 0);
  const ObjectData* o = Object(1);
  EXPECT_EQ(o->hasLOD, 1);
  EXPECT_EQ(o->lodDistance1, 20.0f);
  // Frames 1 and 2 are "Body" and "Arm" (0 is the unnamed root, no mesh).
  ASSERT_NE(o->frameList[1]->lodMesh1, nullptr);  // "Body" matches "body"
  EXPECT_EQ(o->frameList[2]->lodMesh1, nullptr);  // no "Arm" in the source
  EXPECT_EQ(o->frameList[1]->lodMesh1->vertexCount, Object(2)->frameList[1]->mesh->vertexCount);
  const model::MeshData* kept = o->frameList[1]->lodMesh1;
  ob::AddLODToObject(1, 3, 0, 30.0f);  // a filled slot keeps its copy
  EXPECT_EQ(o->frameList[1]->lodMesh1, kept);
  EXPECT_EQ(o->lodDistance1, 30.0f);
  ob::AddLODToObject(1, 3, 1, 60.0f);
  EXPECT_NE(o->frameList[1]->lodMesh2, nullptr);
  EXPECT_EQ(o->lodDistance2, 60.0f);

  // Levels other than the two slots are refused and change nothing.
  for (int32_t level : {-1, 2, 3}) {
    SetRunTimeError(0);
    ob::AddLODToObject(1, 3, level, 5.0f);
    EXPECT_EQ(GetRunTimeError(), errors::kLODLevelIllegal) << level;
  }
  EXPECT_EQ(o->lodDistance1, 30.0f);
  EXPECT_EQ(o->lodDistance2, 60.0f);

  // Far away, the low-detail copy is drawn: the half-size body.
  ob::PositionObject(1, 0, 0, 8);
  ShowOnly({1});
  const int near = Covered(Render());
  ob::AddLODToObject(1, 3, 0, 1.0f);
  const int far = Covered(Render());
  EXPECT_LT(far, near);
  EXPECT_GT(far, 0);
  // The source may go: the copies are the object's own.
  ob::DeleteObject(2);
  ob::DeleteObject(3);
  EXPECT_EQ(Covered(Render()), far);
}

TEST_F(ObjectLoadingTest, ClonesAndInstances) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  ob::InstanceObject(2, 1);
  // A clone of an instance is a full copy of the instance's source.
  ob::CloneObject(3, 2);
  ASSERT_TRUE(ob::ObjectLoaded(3));
  EXPECT_EQ(Object(3)->instanceSource, nullptr);
  EXPECT_EQ(Object(3)->frameCount, 3);
  // An instance of an instance does nothing and reports nothing.
  SetRunTimeError(0);
  ob::InstanceObject(4, 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  EXPECT_FALSE(ob::ObjectLoaded(4));
  // Taken numbers and missing sources.
  const struct {
    void (*make)(int32_t, int32_t);
    int32_t number, source, error;
  } cases[] = {
      {[](int32_t n, int32_t s) { ob::CloneObject(n, s); }, 1, 3, errors::kObjectExists},
      {[](int32_t n, int32_t s) { ob::CloneObject(n, s); }, 5, 9, errors::kObjectNotExist},
      {[](int32_t n, int32_t s) { ob::InstanceObject(n, s); }, 3, 1, errors::kObjectExists},
      {[](int32_t n, int32_t s) { ob::InstanceObject(n, s); }, 0, 1, errors::kObjectNumberIllegal},
  };
  for (const auto& c : cases) {
    SetRunTimeError(0);
    c.make(c.number, c.source);
    EXPECT_EQ(GetRunTimeError(), c.error) << c.number << " " << c.source;
  }
  // A number that holds an instance counts as free: the instance makes room.
  SetRunTimeError(0);
  ob::LoadObject(x.c_str(), 2);
  EXPECT_EQ(GetRunTimeError(), 0);
  ASSERT_TRUE(ob::ObjectLoaded(2));
  EXPECT_EQ(Object(2)->instanceSource, nullptr);
  ob::InstanceObject(6, 1);
  ob::CloneObject(6, 1);
  EXPECT_EQ(Object(6)->instanceSource, nullptr);
  ob::InstanceObject(7, 1);
  ob::InstanceObject(7, 3);
  EXPECT_EQ(Object(7)->instanceSource, Object(3));
}

// A stopped object set to a frame between two is posed there whole: every
// vertex-animated mesh of it, not only its first, goes to the blend of its
// two frames.
TEST_F(ObjectLoadingTest, AFrameSetOnAStoppedObjectPosesEveryMesh) {
  using namespace testsupport;
  fs::create_directories(folder_.path() / "two");
  Write("two/lower.md3", MakeMd3Part(2, 0, {{"first", "", 2, 4, 2}, {"second", "", 2, 5, 3}}));
  ob::LoadObject(folder_.File("two.md3").c_str(), 1);
  ASSERT_EQ(GetRunTimeError(), 0);
  ASSERT_EQ(Object(1)->meshCount, 2);
  Frame(1);
  ShowOnly({1});
  for (const float frame : {0.25f, 0.5f, 0.75f}) {
    ob::SetObjectFrame(1, frame);
    Render();
    for (int32_t m = 0; m < 2; ++m) {
      const model::MeshData* mesh = Object(1)->meshList[m];
      ASSERT_GE(mesh->animationFrameCount, 2) << m;
      const model::MeshData* a = mesh->animationFrames[0].mesh;
      const model::MeshData* b = mesh->animationFrames[1].mesh;
      for (int32_t n = 0; n < mesh->vertexCount; ++n) {
        const float from = model::GetMeshVertexPositionX(a, n), to = model::GetMeshVertexPositionX(b, n);
        EXPECT_NEAR(model::GetMeshVertexPositionX(mesh, n), from + (to - from) * frame, 1e-4f)
            << "mesh " << m << " vertex " << n << " frame " << frame;
      }
    }
    EXPECT_EQ(Object(1)->animationChanged, 0) << "cleared once every mesh is posed";
  }
}

TEST_F(ObjectLoadingTest, AClonePlayingSharedAnimationOutlivesItsSource) {
  const std::string x = Write("model.x", BodyWithArm());
  ob::LoadObject(x.c_str(), 1);
  ob::CloneObject(2, 1, 1);
  ob::CloneObject(3, 1, 0);
  ASSERT_EQ(GetRunTimeError(), 0);
  ob::DeleteObject(1);
  // Both clones play the keys they had; the shared one reads none of the
  // deleted source's.
  for (int32_t n : {2, 3}) {
    ob::PositionObject(n, 0, 0, 12);
    ob::SetObjectFrame(n, 20.0f);
  }
  ShowOnly({2});
  const testsupport::SurfaceImage shared = Render();
  ShowOnly({3});
  const testsupport::SurfaceImage own = Render();
  EXPECT_EQ(shared.pixels, own.pixels);
  EXPECT_GT(Covered(shared), 100);
  EXPECT_EQ(ob::TotalObjectFrames(2), 40);
}

}  // namespace
