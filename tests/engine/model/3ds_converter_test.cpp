// The 3DS converter on scenes the tests write themselves: the X text it
// makes (read back with the X file reader), the reload through the
// dispatch's X converter, its temporary file and trace, and files whose
// chunks and counts cannot be trusted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/model/3ds_converter.h"
#include "engine/model/object_files.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"
#include "platform/xfile/xfile.h"
#include "tests/support/model_files.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace engine::model;
using testsupport::Bytes;
using testsupport::Chunk3ds;
using testsupport::Join;
using Data = std::vector<uint8_t>;
namespace fs = std::filesystem;

void WriteFile(const std::string& path, const Data& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Data Name(std::string_view name) { return Bytes{}.CText(name).data; }
Data Vertices(const std::vector<Vector3>& list) {
  Bytes b;
  b.U16(static_cast<uint16_t>(list.size()));
  for (const Vector3& v : list) b.F32(v.x).F32(v.y).F32(v.z);
  return Chunk3ds(0x4110, b.data);
}
Data FaceMaterial(std::string_view name, const std::vector<uint16_t>& faces) {
  Bytes b;
  b.CText(name).U16(static_cast<uint16_t>(faces.size()));
  for (uint16_t f : faces) b.U16(f);
  return Chunk3ds(0x4130, b.data);
}
Data Faces(const std::vector<std::array<uint16_t, 3>>& list, const Data& subchunks = {}) {
  Bytes b;
  b.U16(static_cast<uint16_t>(list.size()));
  for (const auto& f : list) b.U16(f[0]).U16(f[1]).U16(f[2]).U16(7);
  b.Append(subchunks);
  return Chunk3ds(0x4120, b.data);
}
Data Mapping(const std::vector<std::pair<float, float>>& list) {
  Bytes b;
  b.U16(static_cast<uint16_t>(list.size()));
  for (const auto& [u, v] : list) b.F32(u).F32(v);
  return Chunk3ds(0x4140, b.data);
}
Data Local(Vector3 origin) {
  Bytes b;
  b.F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(origin.x).F32(origin.y).F32(origin.z);
  return Chunk3ds(0x4160, b.data);
}
Data Object(std::string_view name, const Data& mesh) {
  return Chunk3ds(0x4000, Join({Name(name), Chunk3ds(0x4100, mesh)}));
}
Data Colour24(uint8_t r, uint8_t g, uint8_t b) { return Chunk3ds(0x0011, Bytes{}.U8(r).U8(g).U8(b).data); }
Data ColourFloat(float r, float g, float b) { return Chunk3ds(0x0010, Bytes{}.F32(r).F32(g).F32(b).data); }
Data Material(std::string_view name, const Data& diffuse, const Data& specular, uint16_t shininess,
              std::string_view texture) {
  return Chunk3ds(
      0xAFFF,
      Join({Chunk3ds(0xA000, Name(name)), Chunk3ds(0xA020, diffuse), Chunk3ds(0xA030, specular),
            Chunk3ds(0xA040, Chunk3ds(0x0030, Bytes{}.U16(shininess).data)),
            Chunk3ds(0xA200, Join({Chunk3ds(0x0030, Bytes{}.U16(100).data), Chunk3ds(0xA300, Name(texture))}))}));
}
struct Key {
  uint32_t frame;
  std::vector<float> value;
};
Data Track(uint16_t id, const std::vector<Key>& keys) {
  Bytes b;
  b.U16(0).Zero(8).U32(static_cast<uint32_t>(keys.size()));
  for (const Key& k : keys) {
    b.U32(k.frame).U16(0);
    for (float v : k.value) b.F32(v);
  }
  return Chunk3ds(id, b.data);
}
Data Node(std::string_view name, int16_t parent, const Data& more = {}) {
  return Chunk3ds(
      0xB002,
      Join({Chunk3ds(0xB010, Bytes{}.CText(name).U16(0).U16(0).U16(static_cast<uint16_t>(parent)).data), more}));
}
Data Scene(const Data& editor, const Data& keyframer = {}) {
  Data main = Join({Chunk3ds(0x0002, Bytes{}.U32(3).data), Chunk3ds(0x3D3D, editor)});
  if (!keyframer.empty()) main = Join({main, Chunk3ds(0xB000, keyframer)});
  return Chunk3ds(0x4D4D, main);
}

// A scene of three objects: "box" (pivot (1, 2, 3), a material, mapping
// coordinates), "lid" inside it in the keyframer, and "123" beside it with
// a local coordinate system and one degenerate face; a dummy node between
// them; and tracks on the box.
Data RichScene() {
  const Data editor = Join({
      Chunk3ds(0x3D3E, Bytes{}.U32(3).data),  // mesh version: passed over
      Chunk3ds(0x2100, ColourFloat(0.1f, 0.2f, 0.3f)),
      Material("mat-1", Colour24(255, 128, 0), ColourFloat(0.5f, 0.5f, 0.5f), 40, "maps/wood.bmp"),
      Object("box", Join({Vertices({{1, 2, 3}, {4, 2, 3}, {4, 5, 3}, {1, 5, 3}}),
                          Faces({{{0, 1, 2}}, {{0, 2, 3}}}, FaceMaterial("mat-1", {0, 1, 9})),
                          Mapping({{0.25f, 0.75f}, {1, 0.75f}, {1, 0}, {0.25f, 0}})})),
      Object("lid", Join({Vertices({{1, 2, 3}, {2, 2, 3}, {2, 3, 3}}), Faces({{{0, 1, 2}}})})),
      Object("123", Join({Vertices({{5, 6, 7}, {5, 6, 7}, {5, 6, 7}}), Faces({{{0, 1, 2}}}), Local({5, 6, 7})})),
  });
  const Data keyframer = Join({
      Chunk3ds(0xB008, Bytes{}.U32(0).U32(100).data),
      Node("box", -1,
           Join({Chunk3ds(0xB013, Bytes{}.F32(1).F32(2).F32(3).data),
                 Track(0xB021, {{10, {1.5708f, 0, 0, 1}}, {20, {1.5708f, 0, 0, 1}}}), Track(0xB022, {{0, {1, 1, 1}}}),
                 Track(0xB020, {{0, {1, 2, 3}}, {5, {4, 5, 6}}}), Chunk3ds(0xB030, Bytes{}.U16(0).data)})),
      Node("$$$DUMMY", -1, Chunk3ds(0xB013, Bytes{}.F32(9).F32(9).F32(9).data)),
      Node("lid", 0),
      Node("123", -1, Track(0xB022, {{0, {2, 2, 2}}})),
  });
  return Scene(editor, keyframer);
}

std::string Text(const Data& scene, const testsupport::TempFolder& folder, bool* ok = nullptr) {
  const std::string path = folder.File("scene.3ds");
  WriteFile(path, scene);
  std::string text;
  const bool converted = Convert3DSToXText(path.c_str(), &text);
  if (ok) *ok = converted;
  return text;
}

const platform::xfile::XDataObject* Find(const platform::xfile::XDocument& document, std::string_view type,
                                         std::string_view name) {
  for (const platform::xfile::XDataObject& object : document.objects)
    if (object.name == name && object.templateName == type) return &object;
  return nullptr;
}
uint32_t FirstDword(const platform::xfile::XDataObject* object) {
  uint32_t value = 0;
  if (object && object->data.size() >= 4) std::memcpy(&value, object->data.data(), 4);
  return value;
}

TEST(ThreeDsConverter, SceneBecomesXTextTheXReaderTakes) {
  testsupport::TempFolder folder("3ds");
  bool ok = false;
  const std::string text = Text(RichScene(), folder, &ok);
  ASSERT_TRUE(ok);
  platform::xfile::XDocument document;
  std::string error;
  ASSERT_TRUE(platform::xfile::ReadXFile(platform::xfile::StandardTemplates(),
                                         reinterpret_cast<const uint8_t*>(text.data()), text.size(), &document, &error))
      << error << "\n"
      << text;
  // Frames: box and x123 side by side, lid inside box.
  std::vector<std::string> top;
  for (int32_t index : document.topLevel) top.push_back(document.objects[index].name);
  EXPECT_EQ(top, (std::vector<std::string>{"", "mat_b", "box", "x123", "x3ds_animset_0"}));  // "" is the header
  const platform::xfile::XDataObject* box = Find(document, "Frame", "box");
  ASSERT_TRUE(box);
  bool lidInBox = false;
  for (const auto& child : box->children) {
    const platform::xfile::XDataObject* c = platform::xfile::ChildObject(document, child);
    lidInBox = lidInBox || (c && c->name == "lid" && c->templateName == "Frame");
  }
  EXPECT_TRUE(lidInBox);
  EXPECT_EQ(FirstDword(Find(document, "Mesh", "box")), 4u);
  EXPECT_EQ(FirstDword(Find(document, "Mesh", "lid")), 3u);
  EXPECT_EQ(FirstDword(Find(document, "Mesh", "x123")), 3u);  // a name that is a number gets an x

  // The box's vertices lose its pivot (stored as (x, z, y)); the lid keeps
  // its own: (1, 2, 3) is written (1, 3, 2), and face (0, 1, 2) as (0, 2, 1).
  EXPECT_NE(text.find("Mesh box {\n4;\n0.000000;0.000000;0.000000;,\n3.000000;0.000000;0.000000;,"), std::string::npos);
  EXPECT_NE(text.find("Mesh lid {\n3;\n1.000000;3.000000;2.000000;,\n"), std::string::npos);
  EXPECT_NE(text.find("\n1;\n3;0,2,1;;\n"), std::string::npos);
  // Material: 24-bit colour / 255, shininess as read, the texture's folder
  // dropped; the reference takes the same changed name.
  EXPECT_NE(text.find("Material mat_b {\n1.000000,0.501961,0.000000,1.000000;;\n40.000000;\n"
                      "0.500000,0.500000,0.500000;;\n0.000000,0.000000,0.000000;;\n"
                      "TextureFilename {\n\"wood.bmp\";\n}\n}\n"),
            std::string::npos);
  // Face 9 is past the face count and ignored.
  EXPECT_NE(text.find("MeshMaterialList {\n1;\n2;\n0,\n0;;\n{mat_b}\n}\n"), std::string::npos);
  EXPECT_NE(text.find("MeshTextureCoords {\n4;\n0.250000;-0.750000;,\n"), std::string::npos);
  // A flat face has one normal at its corners; a degenerate one 1/sqrt(3).
  EXPECT_NE(text.find("MeshNormals  {\n3;\n0.577350;0.577350;0.577350;,\n"), std::string::npos);
  // The local system becomes the frame matrix, z-up turned y-up; the
  // vertices are moved into it.
  EXPECT_NE(text.find("Frame x123 {\nFrameTransformMatrix {\n1.000000,0.000000,0.000000,0.000000,\n"
                      "0.000000,1.000000,0.000000,0.000000,\n0.000000,0.000000,1.000000,0.000000,\n"
                      "5.000000,7.000000,6.000000,1.000000;;\n}\nMesh x123 {\n3;\n0.000000;0.000000;0.000000;,"),
            std::string::npos);

  // Animation: the dummy is skipped; the unit scale key is not written,
  // the other scale key is; rotation keys accumulate.
  EXPECT_NE(text.find("Animation x3ds_anim_0 {\n{box}\nAnimationKey {\n0;\n2;\n"), std::string::npos);
  EXPECT_NE(text.find("Animation x3ds_anim_1 {\n{lid}\n}\n"), std::string::npos);
  EXPECT_NE(text.find("Animation x3ds_anim_2 {\n{x123}\nAnimationKey {\n1;\n1;\n0; 3; 2.000000, 2.000000, "
                      "2.000000;;;\n}\n"),
            std::string::npos);
  EXPECT_NE(text.find("AnimationKey {\n2;\n2;\n0; 3; 1.000000, 3.000000, 2.000000;;,\n5; 3; 4.000000, 6.000000, "
                      "5.000000;;;\n}\n"),
            std::string::npos);
  EXPECT_EQ(text.find("AnimationKey {\n1;\n1;\n0; 3; 1.000000"), std::string::npos);
  float w[2], x[2], y[2], z[2];
  const size_t first = text.find("\n10; 4; "), second = text.find("\n20; 4; ");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_EQ(std::sscanf(text.c_str() + first, "\n10; 4; %f, %f, %f, %f", &w[0], &x[0], &y[0], &z[0]), 4);
  ASSERT_EQ(std::sscanf(text.c_str() + second, "\n20; 4; %f, %f, %f, %f", &w[1], &x[1], &y[1], &z[1]), 4);
  // A quarter turn about the file's z (our -y), then a half turn.
  EXPECT_NEAR(w[0], std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(y[0], -std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(w[1], 0, 1e-5f);
  EXPECT_NEAR(y[1], -1, 1e-5f);
  EXPECT_NEAR(x[1] + z[1], 0, 1e-5f);
}

TEST(ThreeDsConverter, NamesAndColoursAsTheScannerKeepsThem) {
  testsupport::TempFolder folder("3ds");
  // A twelve-character object name keeps eleven; the whole name is read,
  // so the mesh after it is still found. A colour container without a
  // colour keeps the last colour read.
  const Data editor = Join({
      Chunk3ds(0x1200, ColourFloat(0.25f, 0.5f, 0.75f)),
      Chunk3ds(0xAFFF, Join({Chunk3ds(0xA000, Name("plain #7")), Chunk3ds(0xA020, Bytes{}.U16(0x1234).data)})),
      Object("twelve chars", Join({Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Faces({{{0, 1, 2}}})})),
      Object("", Join({Vertices({{0, 0, 0}})})),
  });
  bool ok = false;
  const std::string text = Text(Scene(editor), folder, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(text.find("Material plain__h {\n0.250000,0.500000,0.750000,1.000000;;\n0.000000;\n0.000000,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Frame twelve_char {\nMesh twelve_char {\n3;\n"), std::string::npos);
  EXPECT_NE(text.find("Frame Default_name {\nMesh Default_name {\n1;\n"), std::string::npos);
}

TEST(ThreeDsConverter, HostileChunksAndCountsEndTheReading) {
  testsupport::TempFolder folder("3ds");
  const std::string header = "xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n";
  // Not a 3DS file: the header only, and the conversion fails.
  bool ok = false;
  EXPECT_EQ(Text(Bytes{}.U16(0x4D4C).U32(6).data, folder, &ok), header);
  EXPECT_TRUE(ok);
  uint8_t* block = nullptr;
  size_t size = 0;
  EXPECT_FALSE(Convert3DSModel(folder.File("scene.3ds").c_str(), &block, &size));
  EXPECT_EQ(block, nullptr);
  // A face whose corner lies past the vertices fails the conversion.
  Text(Scene(Object("bad", Join({Vertices({{0, 0, 0}, {1, 0, 0}}), Faces({{{0, 1, 2}}})}))), folder, &ok);
  EXPECT_FALSE(ok);
  // Counts larger than their chunks, lengths past the file or too short to
  // move on: the reading stops there; what was read before is written, and
  // the text is still one the X reader takes.
  const struct {
    Data scene;
    const char* absent;
  } cases[] = {
      {Scene(Object("v", Chunk3ds(0x4110, Bytes{}.U16(60000).F32(1).data))), "Mesh"},
      {Scene(Object("f", Join({Vertices({{0, 0, 0}}), Chunk3ds(0x4120, Bytes{}.U16(50000).data)}))), "50000"},
      {Scene(Object("m", Join({Vertices({{0, 0, 0}}), Chunk3ds(0x4140, Bytes{}.U16(9).data)}))), "MeshTextureCoords"},
      {Scene(Object("t", Join({Vertices({{0, 0, 0}}),
                               Faces({{{0, 0, 0}}}, Chunk3ds(0x4130, Bytes{}.CText("x").U16(900).data))}))),
       "900"},
      {Bytes{}.U16(0x4D4D).U32(0xFFFFFFF0).U16(0x3D3D).data, "Frame"},
      {Bytes{}.U16(0x4D4D).U32(12).U16(0x3D3D).U32(0).data, "Frame"},
      {Bytes{}.U16(0x4D4D).U32(18).U16(0x3D3D).U32(12).U16(0x4000).U32(2).data, "Frame"},
      {Scene(Join({}), Chunk3ds(0xB002, Join({Chunk3ds(0xB010, Name("n")),
                                              Chunk3ds(0xB021, Bytes{}.U16(0).Zero(8).U32(30000).data)}))),
       "30000"},
  };
  for (const auto& c : cases) {
    const std::string text = Text(c.scene, folder, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    platform::xfile::XDocument document;
    std::string error;
    EXPECT_TRUE(platform::xfile::ReadXFile(platform::xfile::StandardTemplates(),
                                           reinterpret_cast<const uint8_t*>(text.data()), text.size(), &document,
                                           &error))
        << error << "\n"
        << text;
  }
  // Every cut of the rich scene is read without reading past it.
  const Data rich = RichScene();
  for (size_t cut = 0; cut < rich.size(); cut += 5)
    Text(Data(rich.begin(), rich.begin() + static_cast<long>(cut)), folder);
}

TEST(ThreeDsConverter, TextLargerThanFiftyMegabytes) {
  testsupport::TempFolder folder("3ds");
  // Ten objects of 65,535 vertices and 21,845 faces each.
  std::vector<Vector3> vertices(65535);
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = {1000.5f + i, 2000.25f + i, 3000.125f};
  std::vector<std::array<uint16_t, 3>> faces(21845);
  for (size_t f = 0; f < faces.size(); ++f)
    faces[f] = {static_cast<uint16_t>(3 * f), static_cast<uint16_t>(3 * f + 1), static_cast<uint16_t>(3 * f + 2)};
  const Data mesh = Join({Vertices(vertices), Faces(faces)});
  Data editor;
  for (int i = 0; i < 10; ++i) editor = Join({editor, Object(std::string("o").append(std::to_string(i)), mesh)});
  bool ok = false;
  const std::string text = Text(Scene(editor), folder, &ok);
  ASSERT_TRUE(ok);
  EXPECT_GT(text.size(), 50000004u);
  EXPECT_NE(text.find("Mesh o9 {\n65535;\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "}\n}\n");
}

std::set<std::string> TempLeftovers() {
  std::set<std::string> names;
  const std::string folder = platform::os::PrivateTempFolder();
  if (folder.empty()) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("zmxtemp", 0) == 0) names.insert(name);
  }
  return names;
}

TEST(ThreeDsConverter, TemporaryFileIsPrivateUniqueAndRemoved) {
  testsupport::TempFolder folder("3ds");
  const std::string folderName = platform::os::PrivateTempFolder();
  ASSERT_FALSE(folderName.empty());
  // A file of the old fixed name is neither used nor removed.
  const std::string fixed = folderName + "zmxtemp.x";
  WriteFile(fixed, Data{'k', 'e', 'e', 'p'});
  const std::set<std::string> before = TempLeftovers();
  WriteFile(folder.File("scene.3ds"), RichScene());
  uint8_t* block = nullptr;
  size_t size = 0;
  const bool converted = Convert3DSModel(folder.File("scene.3ds").c_str(), &block, &size);
  Free3DSModelBlock(block);
  EXPECT_EQ(TempLeftovers(), before) << converted;
  std::ifstream kept(fixed);
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "keep");
  fs::remove(fixed);
}

TEST(ThreeDsConverter, TraceGoesToTheEngineTraceOnly) {
  testsupport::TempFolder folder("3ds");
  static std::vector<std::string> lines;
  lines.clear();
  platform::os::SetTraceSink([](platform::os::TraceArea area, std::string_view text) {
    if (area == platform::os::TraceArea::kModel) lines.emplace_back(text);
  });
  testing::internal::CaptureStdout();
  platform::os::SetTraceAreas("");
  Text(RichScene(), folder);
  EXPECT_TRUE(lines.empty());
  platform::os::SetTraceAreas("model");
  Text(RichScene(), folder);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  platform::os::SetTraceAreas("");
  platform::os::SetTraceSink(nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("Found Main chunk"), std::string::npos);
}

TEST(ThreeDsConverter, ReloadsThroughTheDispatchsXConverter) {
  testsupport::TempFolder folder("3ds");
  const std::string probe = folder.File("probe.x");
  const std::string x = "xof 0302txt 0032\nMesh m {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n}\n";
  WriteFile(probe, Data(x.begin(), x.end()));
  uint8_t* block = nullptr;
  size_t size = 0;
  if (!ConvertModelFile(probe.c_str(), "x", &block, &size)) GTEST_SKIP() << "the dispatch has no X converter yet";
  delete[] block;
  WriteFile(folder.File("scene.3ds"), RichScene());
  ObjectData* object = nullptr;
  ASSERT_TRUE(LoadObjectFile(folder.File("scene.3ds").c_str(), &object));
  std::set<std::string> names;
  std::vector<const FrameData*> open{object->rootFrame};
  int meshes = 0;
  while (!open.empty()) {
    const FrameData* f = open.back();
    open.pop_back();
    if (f == nullptr) continue;
    names.insert(f->name);
    meshes += f->mesh && f->mesh->vertexCount > 0;
    open.push_back(f->firstChild);
    open.push_back(f->nextSibling);
  }
  EXPECT_TRUE(names.count("box") && names.count("lid") && names.count("x123"));
  EXPECT_EQ(meshes, 3);
  EXPECT_TRUE(object->animationSets != nullptr);
  FreeObjectData(&object);
}

}  // namespace
