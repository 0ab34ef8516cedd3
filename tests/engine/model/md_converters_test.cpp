// The MD2, MD3 and MDL converters on files the tests write themselves: the
// objects they make (through the object file dispatch and its ZMX block),
// and files whose counts, offsets and names cannot be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core_data.h"
#include "engine/model/md2_converter.h"
#include "engine/model/md3_converter.h"
#include "engine/model/mdl_converter.h"
#include "engine/model/object_files.h"
#include "engine/model/vertex_layout.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"
#include "tests/support/model_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_session.h"

namespace {

using namespace engine::model;
using testsupport::Bytes;
namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Loads through the dispatch, so the object has gone through its ZMX block.
ObjectData* Load(const std::string& path) {
  ObjectData* object = nullptr;
  return LoadObjectFile(path.c_str(), &object) ? object : nullptr;
}

struct ObjectDeleter {
  void operator()(ObjectData* o) const { FreeObjectData(&o); }
};
using ObjectPtr = std::unique_ptr<ObjectData, ObjectDeleter>;

Vector3 Position(const MeshData* mesh, int32_t n) {
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  const float* v = reinterpret_cast<const float*>(mesh->vertices + static_cast<size_t>(n) * mesh->vertexSize);
  return {v[l.entry[kLayoutPositionX]], v[l.entry[kLayoutPositionY]], v[l.entry[kLayoutPositionZ]]};
}
Vector3 Normal(const MeshData* mesh, int32_t n) {
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  const float* v = reinterpret_cast<const float*>(mesh->vertices + static_cast<size_t>(n) * mesh->vertexSize);
  return {v[l.entry[kLayoutNormalX]], v[l.entry[kLayoutNormalY]], v[l.entry[kLayoutNormalZ]]};
}
std::pair<float, float> UV(const MeshData* mesh, int32_t n) {
  VertexLayoutData l;
  GetMeshVertexLayout(mesh, &l);
  const float* v = reinterpret_cast<const float*>(mesh->vertices + static_cast<size_t>(n) * mesh->vertexSize);
  return {v[l.entry[kLayoutU]], v[l.entry[kLayoutV]]};
}
void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}
float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// ---- MD2 ---------------------------------------------------------------------

TEST(Md2Converter, FramesSkinAndUnindexedTriangles) {
  testsupport::TempFolder folder("md2");
  testsupport::Md2Fixture model;
  model.frames = 5;
  model.skins = 5;
  const std::string path = folder.File("tank.md2");
  WriteFile(path, testsupport::MakeMd2(model));
  ObjectPtr object(Load(path));
  ASSERT_TRUE(object);
  const FrameData* root = object->rootFrame;
  ASSERT_TRUE(root && root->mesh);
  const MeshData* mesh = root->mesh;
  EXPECT_EQ(mesh->fvf, 0x112u);
  EXPECT_EQ(mesh->vertexSize, 32);
  EXPECT_EQ(mesh->vertexCount, 3 * model.triangles);
  EXPECT_EQ(mesh->indexCount, 0);
  EXPECT_EQ(mesh->indices, nullptr);
  EXPECT_EQ(mesh->primitiveType, 4);
  EXPECT_EQ(mesh->drawPrimitiveCount, model.triangles);
  ASSERT_EQ(mesh->stageCount, 1);
  EXPECT_STREQ(mesh->stages[0].fileName, "skin.bmp");  // the first of five skins, folder cut, bmp for pcx
  ASSERT_EQ(mesh->animationFrameCount, model.frames);
  for (int32_t f = 0; f < model.frames; ++f) {
    const MeshData* frame = mesh->animationFrames[f].mesh;
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->vertexCount, 3 * model.triangles);
    for (int32_t t = 0; t < model.triangles; ++t) {
      for (int k = 0; k < 3; ++k) {
        const int32_t v = (t + k) % model.vertices, c = (t + k) % model.coords;
        // (tx + sx X, tz + sz Z, ty + sy Y): the file's z is up.
        const Vector3 expected{f + 1.0f * testsupport::Md2VertexByte(f, v, 0),
                               -1 + 3.0f * testsupport::Md2VertexByte(f, v, 2),
                               0.5f + 2.0f * testsupport::Md2VertexByte(f, v, 1)};
        ExpectNear(Position(frame, 3 * t + k), expected, "position");
        EXPECT_FLOAT_EQ(UV(frame, 3 * t + k).first, 4.0f * c / model.skinWidth);
        EXPECT_FLOAT_EQ(UV(frame, 3 * t + k).second, (2.0f * c + 1) / model.skinHeight);
        EXPECT_NEAR(Length(Normal(frame, 3 * t + k)), 1, 1e-4f);
      }
    }
  }
  // The object's own mesh is frame 0.
  ExpectNear(Position(mesh, 1), Position(mesh->animationFrames[0].mesh, 1), "frame 0");
}

TEST(Md2Converter, SkinNamesStayInTheModelsFolder) {
  testsupport::TempFolder folder("md2");
  const struct {
    const char* skin;
    const char* texture;
  } cases[] = {
      {"skin.pcx", "skin.bmp"},
      {"models/monsters/tank/skin.pcx", "skin.bmp"},
      {"..\\..\\..\\etc\\evil.pcx", "evil.bmp"},
      {"/abs/olute.pcx", "olute.bmp"},
      {"maps/..", ""},
      {"ab", "ab"},
  };
  for (const auto& c : cases) {
    testsupport::Md2Fixture model;
    model.skin = c.skin;
    const std::string path = folder.File("s.md2");
    WriteFile(path, testsupport::MakeMd2(model));
    ObjectPtr object(Load(path));
    ASSERT_TRUE(object) << c.skin;
    EXPECT_STREQ(object->rootFrame->mesh->stages[0].fileName, c.texture) << c.skin;
  }
  testsupport::Md2Fixture model;
  model.skins = 0;
  WriteFile(folder.File("none.md2"), testsupport::MakeMd2(model));
  ObjectPtr object(Load(folder.File("none.md2")));
  ASSERT_TRUE(object);
  EXPECT_STREQ(object->rootFrame->mesh->stages[0].fileName, "");
}

TEST(Md2Converter, RefusesCountsOffsetsAndIndicesTheFileDoesNotHold) {
  testsupport::TempFolder folder("md2");
  const std::vector<uint8_t> good = testsupport::MakeMd2({});
  const size_t triangles = 68 + 64 + 4 * 4;
  const struct {
    const char* what;
    size_t at;
    int32_t value;
    bool asShort;
  } cases[] = {
      {"magic", 0, 0x32504448, false},
      {"version", 4, 7, false},
      {"no frames", 40, 0, false},
      {"negative frames", 40, -1, false},
      {"frames past the file", 40, 4, false},
      {"frames past the limit", 40, 0x7FFFFFFF, false},
      {"vertices past the file", 24, 1000, false},
      {"negative vertices", 24, -5, false},
      {"triangles past the file", 32, 3, false},
      {"huge triangles", 32, 0x40000000, false},
      {"coordinates past the file", 28, 1000, false},
      {"skin offset past the file", 44, 1 << 30, false},
      {"negative triangle offset", 52, -12, false},
      {"frame offset past the file", 56, 0x7FFFFFF0, false},
      {"zero skin width", 8, 0, false},
      {"vertex index past the vertices", triangles + 2, 4, true},
      {"coordinate index past the coordinates", triangles + 8, 9, true},
  };
  for (const auto& c : cases) {
    Bytes b{good};
    if (c.asShort) {
      b.Patch<uint16_t>(c.at, static_cast<uint16_t>(c.value));
    } else {
      b.Patch<int32_t>(c.at, c.value);
    }
    const std::string path = folder.File("bad.md2");
    WriteFile(path, b.data);
    uint8_t* block = nullptr;
    size_t size = 0;
    EXPECT_FALSE(ConvertMD2Model(path.c_str(), &block, &size)) << c.what;
    EXPECT_EQ(block, nullptr) << c.what;
  }
  // Every cut of the file is refused or read, never read past.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const std::string path = folder.File("cut.md2");
    WriteFile(path, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    uint8_t* block = nullptr;
    size_t size = 0;
    EXPECT_FALSE(ConvertMD2Model(path.c_str(), &block, &size)) << cut;
  }
  EXPECT_FALSE(ConvertMD2Model(folder.File("missing.md2").c_str(), nullptr, nullptr));
}

// Every frame becomes a whole unindexed mesh: a small file of many frames of
// many triangles over a few vertices would ask for hundreds of MiB, and is
// refused; a model of a real one's shape converts.
TEST(Md2Converter, FrameMeshesAreBoundedByTheFile) {
  testsupport::TempFolder folder("md2");
  const struct {
    int32_t frames, vertices, triangles;
    bool converts;
  } cases[] = {
      {512, 3, 4096, false},  // 76 KB asking for 600 MiB of meshes
      {64, 3, 4096, false},
      {198, 320, 600, true},
  };
  for (const auto& c : cases) {
    testsupport::Md2Fixture model;
    model.frames = c.frames;
    model.vertices = model.coords = c.vertices;
    model.triangles = c.triangles;
    const std::string path = folder.File("many.md2");
    WriteFile(path, testsupport::MakeMd2(model));
    ObjectPtr object(Load(path));
    EXPECT_EQ(object != nullptr, c.converts) << c.frames << " frames of " << c.triangles << " triangles";
    if (object) {
      EXPECT_EQ(object->rootFrame->mesh->animationFrameCount, c.frames);
    }
  }
}

// ---- MD3 ---------------------------------------------------------------------

TEST(Md3Converter, PartsSurfacesTagsAndTheFrameChain) {
  testsupport::TempFolder folder("md3");
  const std::string base = folder.File("sarge");
  WriteFile(
      base + "/lower.md3",
      testsupport::MakeMd3Part(3, 1, {{"l_legs", "models/players/sarge/legs.tga", 3, 5, 3}, {"l_belt", "", 3, 4, 2}}));
  WriteFile(base + "/upper.md3", testsupport::MakeMd3Part(2, 0, {{"u_torso", "textures\\torso.tga", 2, 3, 1}}));
  // head.md3 is missing: the model converts without it.
  ObjectPtr object(Load(base + ".md3"));
  ASSERT_TRUE(object);

  std::vector<const FrameData*> chain;
  for (const FrameData* f = object->rootFrame; f; f = f->firstChild) chain.push_back(f);
  ASSERT_EQ(chain.size(), 4u);  // three surfaces and the empty end
  EXPECT_STREQ(chain[0]->name, "l_legs");
  EXPECT_STREQ(chain[1]->name, "l_belt");
  EXPECT_STREQ(chain[2]->name, "u_torso");
  EXPECT_EQ(chain[3]->mesh, nullptr);
  const std::string folderName = base + "/";
  EXPECT_EQ(std::string(chain[0]->mesh->stages[0].fileName), folderName + "legs.tga");
  // No shader of its own: the last one met before.
  EXPECT_EQ(std::string(chain[1]->mesh->stages[0].fileName), folderName + "legs.tga");
  EXPECT_EQ(std::string(chain[2]->mesh->stages[0].fileName), folderName + "torso.tga");

  const MeshData* legs = chain[0]->mesh;
  EXPECT_EQ(legs->fvf, 0x152u);
  EXPECT_EQ(legs->vertexSize, 36);
  EXPECT_EQ(legs->vertexCount, 5);
  EXPECT_EQ(legs->followsLastWorld, 1);
  EXPECT_EQ(legs->materialOn, 1);
  ASSERT_EQ(legs->animationFrameCount, 3);
  const MeshData* frame2 = legs->animationFrames[2].mesh;
  ASSERT_EQ(frame2->indexCount, 9);
  // Triangle (0, 1, 2) is written (0, 2, 1).
  EXPECT_EQ(frame2->indices[0], 0);
  EXPECT_EQ(frame2->indices[1], 2);
  EXPECT_EQ(frame2->indices[2], 1);
  // Vertex n of frame f: (x, -z, y) of (64 (n + f), 128 n, -64 n^2) / 64.
  ExpectNear(Position(frame2, 3), Vector3{5, 9, 6}, "vertex 3 of frame 2");
  EXPECT_FLOAT_EQ(UV(frame2, 3).first, 0.75f);
  EXPECT_NEAR(Length(Normal(frame2, 0)), 1, 1e-4f);

  // Both lower surfaces share the prefix "l_": only the last keeps the tag
  // transform. Frame 1's tag: a quarter turn about z, origin (2, 2, 3).
  const FrameData& beltFrame1 = chain[1]->mesh->animationFrames[1];
  EXPECT_FLOAT_EQ(beltFrame1.baseMatrix.m[3][0], 2);
  EXPECT_FLOAT_EQ(beltFrame1.baseMatrix.m[3][1], -3);
  EXPECT_FLOAT_EQ(beltFrame1.baseMatrix.m[3][2], 2);
  EXPECT_NEAR(beltFrame1.baseMatrix.m[0][1], -1, 1e-5f);
  EXPECT_NEAR(beltFrame1.baseMatrix.m[1][0], 1, 1e-5f);
  EXPECT_FLOAT_EQ(chain[1]->baseMatrix.m[3][0], 1);  // frame 0's tag
  EXPECT_FLOAT_EQ(legs->animationFrames[1].baseMatrix.m[3][0], 0);
  EXPECT_FLOAT_EQ(chain[0]->baseMatrix.m[3][0], 0);
  EXPECT_FLOAT_EQ(chain[0]->baseMatrix.m[0][0], 1);
  // The upper part has no tags: identity.
  EXPECT_FLOAT_EQ(chain[2]->baseMatrix.m[3][0], 0);
}

TEST(Md3Converter, BrokenPartsContributeNothing) {
  testsupport::TempFolder folder("md3");
  const std::string base = folder.File("model");
  const std::vector<uint8_t> good = testsupport::MakeMd3Part(2, 1, {{"h_head", "head.tga", 2, 4, 2}});
  const size_t surface = 108 + 56 * 2 + 112 * 2;
  const struct {
    const char* what;
    size_t at;
    int32_t value;
  } cases[] = {
      {"magic", 0, 0},
      {"version", 4, 16},
      {"frames past the file", 76, 1000},
      {"negative tags", 80, -1},
      {"surfaces past the file", 84, 2},
      {"surface frames past the file", surface + 72, 50},
      {"surface vertices past the file", surface + 80, 4000},
      {"huge triangle count", surface + 84, 0x7FFFFFFF},
      {"triangle offset past the file", surface + 88, 1 << 20},
      {"negative coordinate offset", surface + 96, -100000},
      {"corner past the vertices", surface + 108 + 68, 4},
      {"negative corner", surface + 108 + 68 + 4, -1},
      {"surface end that does not move on", surface + 104, 0},
  };
  // A good lower part next to each broken head: the model still converts,
  // with the lower part's surface only.
  WriteFile(base + "/lower.md3", testsupport::MakeMd3Part(1, 0, {{"l_legs", "legs.tga", 1, 3, 1}}));
  for (const auto& c : cases) {
    Bytes b{good};
    b.Patch<int32_t>(c.at, c.value);
    WriteFile(base + "/head.md3", b.data);
    ObjectPtr object(Load(base + ".md3"));
    ASSERT_TRUE(object) << c.what;
    EXPECT_STREQ(object->rootFrame->name, "l_legs") << c.what;
    ASSERT_TRUE(object->rootFrame->firstChild) << c.what;
    EXPECT_EQ(object->rootFrame->firstChild->mesh, nullptr) << c.what;
  }
  for (size_t cut = 0; cut < good.size(); cut += 3) {
    WriteFile(base + "/head.md3", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    ObjectPtr object(Load(base + ".md3"));
    ASSERT_TRUE(object) << cut;
  }
  // A folder with no usable part is no model: loading it fails (7018).
  EXPECT_EQ(Load(folder.File("nothing.md3")), nullptr);
  fs::create_directories(folder.File("broken"));
  WriteFile(folder.File("broken/lower.md3"), std::vector<uint8_t>(good.begin(), good.begin() + 200));
  EXPECT_EQ(Load(folder.File("broken.md3")), nullptr);
  // Shader names never leave the model's folder.
  WriteFile(base + "/head.md3", testsupport::MakeMd3Part(1, 0, {{"h_head", "../../../etc/passwd", 1, 3, 1}}));
  ObjectPtr named(Load(base + ".md3"));
  ASSERT_TRUE(named && named->rootFrame->firstChild && named->rootFrame->firstChild->mesh);
  EXPECT_EQ(std::string(named->rootFrame->firstChild->mesh->stages[0].fileName), base + "/passwd");
}

// Real models from outside the project (scripts/fetch-model-fixtures.sh):
// surface, vertex and triangle counts and first-frame bounds as an
// independent reader of the same files found them.
// A part of many frames of many triangles over a few vertices asks for far
// more mesh than its size: refused, as are parts beyond the conversion's
// whole budget.
TEST(Md3Converter, SurfaceMeshesAreBoundedByTheFile) {
  testsupport::TempFolder folder("md3");
  const struct {
    int32_t frames, vertices, triangles, surfaces;
    bool converts;
  } cases[] = {
      {1024, 3, 8192, 1, false},  // 180 KB asking for 50 MiB
      {1024, 3, 8192, 8, false},
      {200, 600, 1000, 1, true},
  };
  for (const auto& c : cases) {
    std::vector<testsupport::Md3SurfaceFixture> surfaces;
    for (int32_t s = 0; s < c.surfaces; ++s)
      surfaces.push_back({std::string("s").append(std::to_string(s)), "skin.tga", c.frames, c.vertices, c.triangles});
    WriteFile(folder.File("model/lower.md3"), testsupport::MakeMd3Part(c.frames, 1, surfaces));
    ObjectPtr object(Load(folder.File("model.md3")));
    EXPECT_EQ(object != nullptr, c.converts) << c.frames << " frames of " << c.triangles << " triangles";
  }
}

TEST(Md3Converter, RealModelsAgreeWithAnIndependentReader) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "build-fixtures" / "md3";
  std::ifstream expected(folder / "expected.txt");
  if (!expected) GTEST_SKIP() << "no model fixtures (scripts/fetch-model-fixtures.sh)";
  std::string name;
  int32_t surfaces, vertices, triangles;
  float low[3], high[3];
  int models = 0;
  while (expected >> name >> surfaces >> vertices >> triangles >> low[0] >> low[1] >> low[2] >> high[0] >> high[1] >>
         high[2]) {
    ++models;
    ObjectPtr object(Load((folder / (name + ".md3")).string()));
    ASSERT_TRUE(object) << name;
    int32_t meshes = 0, meshVertices = 0, meshTriangles = 0;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const FrameData* f = object->rootFrame; f; f = f->firstChild) {
      if (f->mesh == nullptr) continue;
      ++meshes;
      meshVertices += f->mesh->vertexCount;
      meshTriangles += f->mesh->indexCount / 3;
      for (int32_t n = 0; n < f->mesh->vertexCount; ++n) {
        const Vector3 p = Position(f->mesh, n);
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
    }
    EXPECT_EQ(meshes, surfaces) << name;
    EXPECT_EQ(meshVertices, vertices) << name;
    EXPECT_EQ(meshTriangles, triangles) << name;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo[k], low[k], 1e-4f) << name;
      EXPECT_NEAR(hi[k], high[k], 1e-4f) << name;
    }
  }
  EXPECT_GT(models, 0);
}

// ---- MDL ---------------------------------------------------------------------

class MdlConverter : public ::testing::Test {
 protected:
  void SetUp() override { PassMDLCoreData(nullptr); }
  // The skins this process wrote into the shared temporary folder go.
  void TearDown() override {
    SetupEngineTempFolder(nullptr);
    const std::string mark = "." + std::to_string(platform::os::ProcessId()) + ".";
    std::vector<fs::path> made;
    for (const fs::directory_entry& e : fs::directory_iterator(EngineTempFolder)) {
      const std::string name = e.path().filename().string();
      if (name.find(mark) != std::string::npos && e.path().extension() == ".bmp") made.push_back(e.path());
    }
    for (const fs::path& path : made) fs::remove(path);
  }
  testsupport::TempFolder folder_{"mdl"};
};

// Where the skin of an object's first mesh was written.
std::string SkinPath(const ObjectData* object) {
  return EngineTempFolder + object->rootFrame->mesh->stages[0].fileName;
}

// The skin files of this process in a folder (the temporary folder when
// omitted) whose names the model gave as stem + ".bmp".
std::vector<std::string> SkinFilesOf(const std::string& stem, const std::string& folder = EngineTempFolder) {
  std::vector<std::string> found;
  const std::string prefix = stem + "." + std::to_string(platform::os::ProcessId()) + ".";
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".bmp")
      found.push_back(e.path().string());
  }
  return found;
}

TEST_F(MdlConverter, StripsFansBonesSamplesAndSkins) {
  testsupport::MdlFixture model;
  model.textures = {{"skin.bmp", 100, 60}};
  WriteFile(folder_.File("m.mdl"), testsupport::MakeMdl(model));
  ObjectPtr object(Load(folder_.File("m.mdl")));
  ASSERT_TRUE(object);
  const FrameData* strip = object->rootFrame;
  ASSERT_TRUE(strip && strip->mesh && strip->firstChild && strip->firstChild->mesh);
  const FrameData* fan = strip->firstChild;
  EXPECT_EQ(fan->firstChild, nullptr);
  EXPECT_EQ(strip->mesh->primitiveType, 5);
  EXPECT_EQ(strip->mesh->vertexCount, 5);
  EXPECT_EQ(strip->mesh->drawPrimitiveCount, 3);
  EXPECT_EQ(fan->mesh->primitiveType, 6);
  EXPECT_EQ(fan->mesh->drawPrimitiveCount, 2);
  EXPECT_EQ(strip->mesh->fvf, 274u);
  EXPECT_EQ(strip->mesh->indexCount, 0);
  // The skin's name is the model's, kept apart from other programs' and
  // other models' skins of that name: "skin.<process>.<hash>.bmp".
  const std::string skin = strip->mesh->stages[0].fileName;
  const std::string prefix = "skin." + std::to_string(platform::os::ProcessId()) + ".";
  EXPECT_EQ(skin.rfind(prefix, 0), 0u) << skin;
  EXPECT_EQ(skin.substr(skin.size() - 4), ".bmp") << skin;
  EXPECT_STREQ(fan->mesh->stages[0].fileName, skin.c_str());
  // Vertex k of a command is model vertex k: (k, k mod 2, 0), s = 2k, t = k.
  ExpectNear(Position(strip->mesh, 4), Vector3{4, 0, 0}, "strip vertex 4");
  EXPECT_FLOAT_EQ(UV(strip->mesh, 4).first, 8.0f / 100);
  EXPECT_FLOAT_EQ(UV(strip->mesh, 4).second, 4.0f / 60);
  // Normals from the faces: the strip is a zigzag in the plane z = 0 whose
  // alternating winding is followed, so all its vertices share one normal.
  const Vector3 first = Normal(strip->mesh, 0);
  EXPECT_NEAR(std::fabs(first.z), 1, 1e-5f);
  for (int32_t n = 1; n < strip->mesh->vertexCount; ++n) ExpectNear(Normal(strip->mesh, n), first, "strip normal");
  // The fan's faces (0, 1, 2) and (0, 2, 3) turn opposite ways on the
  // zigzag: vertex 1 has the first face's normal, vertex 3 the second's.
  ExpectNear(Normal(fan->mesh, 1), first, "fan vertex 1");
  ExpectNear(Normal(fan->mesh, 3), Vector3{-first.x, -first.y, -first.z}, "fan vertex 3");
  // Bones: the bind pose of bone 1 is at (1, 0, 0) behind bone 0.
  ASSERT_EQ(strip->mesh->boneCount, 2);
  EXPECT_FLOAT_EQ(strip->mesh->bones[1].offsetMatrix.m[0][3], 1);
  EXPECT_FLOAT_EQ(strip->mesh->bones[0].offsetMatrix.m[0][0], 1);
  // Five frames: 50 samples computed, 40 kept.
  ASSERT_TRUE(object->animationSets && object->animationSets->animations);
  const FrameAnimationData* animation = object->animationSets->animations;
  EXPECT_EQ(animation->hasKeys, 0);
  EXPECT_EQ(animation->sampledFrameCount, 40);
  EXPECT_EQ(animation->boneCount, 2);
  ASSERT_EQ(animation->vertexBoneCount, 9);
  EXPECT_EQ(animation->vertexBones[1], 1);
  // Sample 25 is time 2.5: bone 0 turned by 0.25 radian about z.
  const Matrix& turned = animation->sampledMatrices[25][0];
  EXPECT_NEAR(turned.m[0][0], std::cos(0.25f), 1e-4f);
  EXPECT_NEAR(turned.m[1][0], std::sin(0.25f), 1e-4f);
  // The skin: 100 x 60 becomes 128 x 64 in the temporary folder.
  platform::imagefile::ImageInfo info;
  ASSERT_TRUE(platform::imagefile::ReadImageInfo(EngineTempFolder + skin, &info));
  EXPECT_EQ(info.width, 128u);
  EXPECT_EQ(info.height, 64u);
  fs::remove(EngineTempFolder + skin);
}

// Texture records may share one pixel block: 800 of them over one 256 x 256
// block would write 200 MiB of skins from a 130 KB file. The load is
// refused before any skin is written; a few such records still convert.
TEST_F(MdlConverter, SkinsWrittenAreBoundedByTheFile) {
  SetupEngineTempFolder(nullptr);
  for (const int32_t records : {800, 4}) {
    testsupport::MdlFixture model;
    model.textures = {{"shared0.bmp", 256, 256}};
    Bytes b{testsupport::MakeMdl(model)};
    // A new texture table of copies of the first record, each named anew.
    const int32_t table = b.data[184] | b.data[185] << 8 | b.data[186] << 16 | b.data[187] << 24;
    const std::vector<uint8_t> record(b.data.begin() + table, b.data.begin() + table + 80);
    const int32_t moved = static_cast<int32_t>(b.size());
    for (int32_t i = 0; i < records; ++i) {
      std::vector<uint8_t> copy = record;
      const std::string name = "shared" + std::to_string(i) + ".bmp";
      std::fill(copy.begin(), copy.begin() + 64, 0);
      std::copy(name.begin(), name.end(), copy.begin());
      b.Append(copy);
    }
    b.Patch<int32_t>(180, records);
    b.Patch<int32_t>(184, moved);
    WriteFile(folder_.File("shared.mdl"), b.data);
    for (int32_t i = 0; i < records; ++i)
      for (const std::string& old : SkinFilesOf("shared" + std::to_string(i))) fs::remove(old);
    ObjectPtr object(Load(folder_.File("shared.mdl")));
    EXPECT_EQ(object != nullptr, records == 4) << records;
    size_t written = 0;
    for (int32_t i = 0; i < records; ++i)
      for (const std::string& made : SkinFilesOf("shared" + std::to_string(i))) written += fs::remove(made);
    EXPECT_EQ(written, records == 4 ? 4u : 0u) << records;
  }
}

TEST_F(MdlConverter, SkinSizesAndColours) {
  const struct {
    int32_t width, height;
    uint32_t outWidth, outHeight;
  } cases[] = {{100, 60, 128, 64}, {300, 300, 256, 256}, {1, 1, 1, 1}, {2, 3, 2, 4}};
  for (const auto& c : cases) {
    testsupport::MdlFixture model;
    model.textures = {{"size.bmp", c.width, c.height}};
    WriteFile(folder_.File("s.mdl"), testsupport::MakeMdl(model));
    ObjectPtr object(Load(folder_.File("s.mdl")));
    ASSERT_TRUE(object) << c.width;
    platform::imagefile::DecodedImage image;
    ASSERT_TRUE(platform::imagefile::DecodeImageFile(SkinPath(object.get()), &image));
    fs::remove(SkinPath(object.get()));
    EXPECT_EQ(image.width, c.outWidth);
    EXPECT_EQ(image.height, c.outHeight);
    if (c.width == 1) {
      // Pixel 0, palette entry 0: (0, 255, 128).
      EXPECT_EQ(image.pixels[0] & 0xFFFFFF, 0x00FF80u);
    }
  }
}

// ---- Skins of loads at once ----------------------------------------------------
// A model whose one 1 x 1 skin named "skin.bmp" has the palette colour
// (shade, 255 - shade, 128): a model of its own for every shade.
std::vector<uint8_t> ShadedMdl(uint8_t shade) {
  testsupport::MdlFixture model;
  model.textures = {{"skin.bmp", 1, 1}};
  std::vector<uint8_t> bytes = testsupport::MakeMdl(model);
  const int32_t table = bytes[184] | bytes[185] << 8 | bytes[186] << 16 | bytes[187] << 24;
  const int32_t pixels = bytes[table + 76] | bytes[table + 77] << 8 | bytes[table + 78] << 16 | bytes[table + 79] << 24;
  bytes[static_cast<size_t>(pixels)] = shade;
  return bytes;
}

// Converts the model of a shade; "ok <skin path>" when the skin the object
// names holds that shade's colour.
std::string ConvertShade(const std::string& folder, uint8_t shade) {
  const std::string path = folder + "/shade" + std::to_string(shade) + ".mdl";
  if (!fs::exists(path)) WriteFile(path, ShadedMdl(shade));
  ObjectPtr object(Load(path));
  if (!object) return "no object";
  platform::imagefile::DecodedImage image;
  if (!platform::imagefile::DecodeImageFile(SkinPath(object.get()), &image) || image.pixels.empty()) return "no skin";
  const uint32_t want = static_cast<uint32_t>(shade) << 16 | static_cast<uint32_t>(255 - shade) << 8 | 128;
  if ((image.pixels[0] & 0xFFFFFF) != want) return "another model's skin";
  return "ok " + SkinPath(object.get());
}

// The child: converts the model of the shade it is given, one a line.
TEST(MdlSkinPeer, Run) {
  const char* folder = std::getenv("VANTREL_MDL_PEER");
  if (!folder) GTEST_SKIP() << "runs only as the child of another test";
  PassMDLCoreData(nullptr);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line) && line != "quit";) {
    std::cout << ConvertShade(folder, static_cast<uint8_t>(std::atoi(line.c_str()))) << std::endl;
  }
  std::exit(0);  // leaves before gtest prints anything more
}

// Two programs load models whose skins have the same name at the same time,
// and one program two such models one after the other: each object's skin
// file holds its own model's colours, whoever wrote last; a model loaded
// again finds its file rather than writing another.
TEST_F(MdlConverter, SkinsOfLoadsAtOnceStayApart) {
  testsupport::ChildProcess child;
  ASSERT_TRUE(child.StartPiped({"/proc/self/exe", "--gtest_filter=MdlSkinPeer.Run"},
                               {"VANTREL_MDL_PEER=" + folder_.path().string()}));
  bool ready = false;
  for (std::string line; !ready && child.ReadLine(&line);) ready = line == "ready";
  ASSERT_TRUE(ready);
  auto ask = [&child](int shade) {
    std::string line;
    if (!child.WriteLine(std::to_string(shade)) || !child.ReadLine(&line, 30000)) return std::string("(no answer)");
    return line;
  };

  // This program's model, then the other program's of the same skin name.
  const std::string mine = ConvertShade(folder_.path().string(), 10);
  ASSERT_EQ(mine.rfind("ok ", 0), 0u) << mine;
  const std::string theirs = ask(200);
  ASSERT_EQ(theirs.rfind("ok ", 0), 0u) << theirs;
  EXPECT_NE(mine, theirs);
  platform::imagefile::DecodedImage image;
  ASSERT_TRUE(platform::imagefile::DecodeImageFile(mine.substr(3), &image));
  EXPECT_EQ(image.pixels[0] & 0xFFFFFF, 0x0AF580u) << "this program's skin is still its own";

  // Both at once, many times over: the other program converts while this
  // one does, and every object finds its own skin.
  std::vector<std::string> made = {mine.substr(3), theirs.substr(3)};
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(child.WriteLine(std::to_string(100 + round)));
    const std::string here = ConvertShade(folder_.path().string(), static_cast<uint8_t>(round));
    std::string there;
    ASSERT_TRUE(child.ReadLine(&there, 30000));
    EXPECT_EQ(here.rfind("ok ", 0), 0u) << here;
    EXPECT_EQ(there.rfind("ok ", 0), 0u) << there;
    if (here.size() > 3) made.push_back(here.substr(3));
    if (there.size() > 3) made.push_back(there.substr(3));
  }
  // One load after the other in one program: the first keeps its skin.
  const std::string first = ConvertShade(folder_.path().string(), 1);
  const std::string second = ConvertShade(folder_.path().string(), 2);
  ASSERT_EQ(first.rfind("ok ", 0), 0u);
  ASSERT_EQ(second.rfind("ok ", 0), 0u);
  ASSERT_TRUE(platform::imagefile::DecodeImageFile(first.substr(3), &image));
  EXPECT_EQ(image.pixels[0] & 0xFFFFFF, 0x01FE80u);
  EXPECT_EQ(ConvertShade(folder_.path().string(), 1), first) << "the same model again writes the same file";
  made.push_back(first.substr(3));
  made.push_back(second.substr(3));
  ASSERT_TRUE(child.WriteLine("quit"));
  child.WaitForExit(10000);
  for (const std::string& path : made) fs::remove(path);
}

TEST_F(MdlConverter, ShortSequencesAndNoBones) {
  testsupport::MdlFixture one;
  one.sequenceFrames = 1;
  WriteFile(folder_.File("one.mdl"), testsupport::MakeMdl(one));
  ObjectPtr object(Load(folder_.File("one.mdl")));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->animationSets->animations->sampledFrameCount, 0);
  // A long sequence is sampled 2,000 times at most.
  testsupport::MdlFixture longer;
  longer.sequenceFrames = 250;
  WriteFile(folder_.File("long.mdl"), testsupport::MakeMdl(longer));
  ObjectPtr sampled(Load(folder_.File("long.mdl")));
  ASSERT_TRUE(sampled);
  EXPECT_EQ(sampled->animationSets->animations->sampledFrameCount, 2000);
}

TEST_F(MdlConverter, RefusesWhatTheFileDoesNotHold) {
  const std::vector<uint8_t> good = testsupport::MakeMdl({});
  Bytes probe{good};
  const int32_t boneTable = probe.data[144] | probe.data[145] << 8;
  const struct {
    const char* what;
    size_t at;
    int32_t value;
  } cases[] = {
      {"bones past the file", 140, 5000},
      {"more than 128 bones", 140, 129},
      {"negative bones", 140, -1},
      {"bone table past the file", 144, 0x7FFFFFF0},
      {"parent after the bone", static_cast<size_t>(boneTable) + 32, 1},
      {"parent below -1", static_cast<size_t>(boneTable) + 112 + 32, -2},
      {"sequence table past the file", 168, 1 << 30},
      {"textures past the file", 180, 70},
      {"more than 800 textures", 180, 801},
      {"texture table past the file", 184, -4},
      {"skin table past the file", 200, 0x7FFFFFFF},
      {"body part past the file", 208, 1 << 29},
  };
  for (const auto& c : cases) {
    Bytes b{good};
    b.Patch<int32_t>(c.at, c.value);
    WriteFile(folder_.File("bad.mdl"), b.data);
    uint8_t* block = nullptr;
    size_t size = 0;
    EXPECT_FALSE(ConvertMDLModel(folder_.File("bad.mdl").c_str(), &block, &size)) << c.what;
  }
  // Vertex numbers, texture numbers and bone numbers past their tables.
  testsupport::MdlFixture fewVertices;
  fewVertices.vertices = 3;  // the strip's fourth vertex is vertex 3 modulo 3 = 0: fine
  WriteFile(folder_.File("few.mdl"), testsupport::MakeMdl(fewVertices));
  uint8_t* block = nullptr;
  size_t size = 0;
  EXPECT_TRUE(ConvertMDLModel(folder_.File("few.mdl").c_str(), &block, &size));
  FreeMDLModelBlock(block);
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    WriteFile(folder_.File("cut.mdl"), std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    block = nullptr;
    EXPECT_FALSE(ConvertMDLModel(folder_.File("cut.mdl").c_str(), &block, &size)) << cut;
  }
}

TEST_F(MdlConverter, SkinNamesStayInTheTemporaryFolder) {
  testsupport::MdlFixture model;
  model.textures = {{"../../escaped.bmp", 4, 4}};
  WriteFile(folder_.File("n.mdl"), testsupport::MakeMdl(model));
  ObjectPtr object(Load(folder_.File("n.mdl")));
  ASSERT_TRUE(object);
  const std::string name = object->rootFrame->mesh->stages[0].fileName;
  EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
  EXPECT_EQ(name.rfind("escaped.", 0), 0u) << name;
  EXPECT_TRUE(fs::exists(EngineTempFolder + name));
  EXPECT_TRUE(SkinFilesOf("escaped", fs::path(EngineTempFolder).parent_path().parent_path().string()).empty());
  fs::remove(EngineTempFolder + name);
}

// A temporary folder the core names without a closing separator still holds
// the skins: none lands beside it (as "folder\\skin.bmp") or in the working
// folder.
TEST_F(MdlConverter, SkinsGoIntoACoreFolderNamedWithoutAClosingSeparator) {
  const fs::path skins = folder_.path() / "skins";
  fs::create_directories(skins);
  engine::CoreData core{};
  ASSERT_LT(skins.string().size(), sizeof core.tempFolder);
  std::strcpy(core.tempFolder, skins.c_str());
  PassMDLCoreData(&core);
  WriteFile(folder_.File("c.mdl"), testsupport::MakeMdl({}));
  uint8_t* block = nullptr;
  size_t size = 0;
  EXPECT_TRUE(ConvertMDLModel(folder_.File("c.mdl").c_str(), &block, &size));
  FreeMDLModelBlock(block);
  PassMDLCoreData(nullptr);
  EXPECT_EQ(SkinFilesOf("skin", skins.string()).size(), 1u);
  EXPECT_TRUE(SkinFilesOf("skins\\skin", folder_.path().string()).empty());
  EXPECT_TRUE(SkinFilesOf("\\skin", fs::current_path().string()).empty());
}

}  // namespace
