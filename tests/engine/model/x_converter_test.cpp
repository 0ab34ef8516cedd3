// The X model converter, through the object loader's dispatch and on its
// own: files written here in every X form, loaded into object records and
// checked, and the round trip through ZMX.
#include "engine/model/x_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/display/display_setup_module.h"
#include "engine/model/frames.h"
#include "engine/model/object_files.h"
#include "engine/model/x_converter_internal.h"
#include "engine/model/zmx.h"
#include "tests/support/display_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_file_writer.h"

namespace {

using namespace engine::model;

// The templates of skins, extra texture sets and vertex declarations, which
// files that use them carry themselves.
constexpr std::string_view kSkinTemplates = R"(
template XSkinMeshHeader {
  <3CF169CE-FF7C-44AB-93C0-F78F62D172E2>
  WORD nMaxSkinWeightsPerVertex; WORD nMaxSkinWeightsPerFace; WORD nBones;
}
template SkinWeights {
  <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
  STRING transformNodeName; DWORD nWeights; array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights];
  Matrix4x4 matrixOffset;
}
template FVFData { <B6E70A0E-8EF9-4E83-94AD-ECC8B0C04897> DWORD dwFVF; DWORD nDWords; array DWORD data[nDWords]; }
template VertexElement {
  <F752461C-1E23-48F6-B9F8-8350850F336F> DWORD Type; DWORD Method; DWORD Usage; DWORD UsageIndex;
}
template DeclData {
  <BF22E553-292C-4781-9FEA-62BD554BDD93>
  DWORD nElements; array VertexElement Elements[nElements]; DWORD nDWords; array DWORD data[nDWords];
}
)";

// A model with nested and side-by-side frames, a mesh of a quad, a face too
// small to draw and two triangles, normals, texture coordinates, two
// materials (one by reference) and a material number the mesh does not
// have, a skin whose header names more bones than it has, a second mesh with
// colours and a second texture set, two top-level meshes and two animation
// sets.
constexpr std::string_view kModel = R"(
Material Green {
  0.0; 1.0; 0.0; 0.5;; 2.0; 0.0; 0.0; 0.0;; 0.1; 0.2; 0.3;;
  TextureFilename { "green.png"; }
}
Frame Body {
  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 2.0, 3.0, 1.0;; }
  Mesh BodyMesh {
    6;
    0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 1.0; 1.0; 0.0;, 0.0; 1.0; 0.0;, 2.0; 0.0; 0.0;, 2.0; 1.0; -4.0;;
    4;
    4; 0, 1, 2, 3;,
    2; 0, 1;,
    3; 1, 4, 5;,
    3; 1, 5, 2;;
    MeshNormals {
      2; 0.0; 0.0; 1.0;, 0.0; 1.0; 0.0;;
      4; 4; 0, 0, 0, 0;, 2; 0, 0;, 3; 1, 1, 1;, 3; 0, 0, 0;;
    }
    MeshTextureCoords { 6; 0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;, 0.5; 0.5;, 0.25; 0.75;; }
    MeshMaterialList {
      2; 4; 1, 1, 0, 5;;
      Material Red { 1.0; 0.0; 0.0; 1.0;; 5.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0;; TextureFilename { "red.png"; } }
      { Green }
    }
    XSkinMeshHeader { 2; 3; 3; }
    SkinWeights {
      "Arm"; 2; 0, 4; 0.5, 1.0;
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 7.0, 8.0, 9.0, 1.0;;
    }
    SkinWeights {
      "Body"; 1; 9; 1.0;
      1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
    }
  }
  Frame Arm {
    Mesh ArmMesh {
      4; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 1.0; 1.0; 0.0;, 0.0; 1.0; 0.0;;
      1; 4; 0, 1, 2, 3;;
      MeshVertexColors { 2; 0; 1.2; 0.5; -0.1; 1.0;;, 7; 0.0; 0.0; 0.0; 0.0;;; }
      FVFData { 258; 8; 1065353216, 0, 0, 1065353216, 1056964608, 1056964608, 0, 0; }
    }
  }
  Frame Leg { }
}
Mesh TopLevel { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;; }
Mesh { 3; 0.0; 0.0; 5.0;, 1.0; 0.0; 5.0;, 0.0; 1.0; 5.0;; 1; 3; 0, 2, 1;; }
AnimationSet Idle { }
AnimationSet Walk {
  Animation Turn {
    { Body }
    AnimationOptions { 1; 0; }
    AnimationKey { 0; 1; 5; 4; 0.7071, 0.7071, 0.0, 0.0;;; }
    AnimationKey { 2; 2; 0; 3; 1.0, 2.0, 3.0;;, 8; 3; 4.0, 5.0, 6.0;;; }
    AnimationKey { 7; 1; 3; 1; 1.0;;; }
  }
  Animation {
    Frame Hand { }
    AnimationKey {
      4; 2;
      0; 16; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;,
      10; 16; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 5.0, 0.0, 0.0, 1.0;;;
    }
  }
}
)";

std::string XText(std::string_view body) {
  return "xof 0302txt 0032\n" + std::string(kSkinTemplates) + std::string(body);
}

struct Form {
  const char* name;
  std::vector<uint8_t> (*make)(const std::string& text);
};
const Form kForms[] = {
    {"text", [](const std::string& t) { return testsupport::Bytes(t); }},
    {"binary", [](const std::string& t) { return testsupport::XTextToBinary(t, 32); }},
    {"binary64", [](const std::string& t) { return testsupport::XTextToBinary(t, 64); }},
    {"tzip", [](const std::string& t) { return testsupport::XCompress(testsupport::Bytes(t), 200); }},
    {"bzip", [](const std::string& t) { return testsupport::XCompress(testsupport::XTextToBinary(t, 32)); }},
};

float At(const MeshData* mesh, int32_t vertex, int32_t floatIndex) {
  float f;
  std::memcpy(&f, mesh->vertices + static_cast<size_t>(vertex) * mesh->vertexSize + 4 * floatIndex, 4);
  return f;
}
uint32_t WordAt(const MeshData* mesh, int32_t vertex, int32_t floatIndex) {
  uint32_t w;
  std::memcpy(&w, mesh->vertices + static_cast<size_t>(vertex) * mesh->vertexSize + 4 * floatIndex, 4);
  return w;
}

std::vector<uint8_t> Zmx(const ObjectData* object) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(WriteZMXObject(object, &bytes));
  return bytes;
}

class XConverterTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_NE(testsupport::StartDisplayOnOwnWindow(64, 64), 0); }
  static void TearDownTestSuite() { engine::display::Destructor(); }

 protected:
  void SetUp() override { engine::SetSharedErrorRecord(&errors_); }
  void TearDown() override {
    FreeXModelBlock(block_);
    XConverter().getDevice = nullptr;
    engine::SetSharedErrorRecord(nullptr);
  }
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) const {
    const std::string path = folder_.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The converter's own object for the file (before the ZMX block), or
  // null; it lasts until the next conversion.
  const ObjectData* Convert(const std::string& text) {
    FreeXModelBlock(block_);
    block_ = nullptr;
    const std::vector<uint8_t> bytes = testsupport::Bytes(text);
    size_t size = 0;
    if (!ConvertXModelFromMemory(bytes.data(), bytes.size(), &block_, &size)) return nullptr;
    EXPECT_GT(size, 0u);
    return XConverter().object;
  }

  testsupport::TempFolder folder_{"vantrel-xconv"};
  engine::ErrorHandlerData errors_;
  uint8_t* block_ = nullptr;
};

// What the ZMX object of kModel holds, whatever form the file had.
void CheckModel(const ObjectData* object) {
  ASSERT_NE(object, nullptr);
  const FrameData* root = object->rootFrame;
  ASSERT_NE(root, nullptr);
  // The first top-level mesh goes into the root frame, the second into a
  // child frame of its own; side-by-side frames come in reverse order.
  ASSERT_NE(root->mesh, nullptr);
  EXPECT_EQ(root->mesh->vertexCount, 3);
  const FrameData* unnamed = root->firstChild;
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->name, "$NoName$");
  ASSERT_NE(unnamed->mesh, nullptr);
  EXPECT_EQ(At(unnamed->mesh, 0, 2), 5.0f);
  const FrameData* body = unnamed->nextSibling;
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->name, "Body");
  EXPECT_EQ(body->nextSibling, nullptr);
  EXPECT_EQ(body->baseMatrix.m[3][0], 1.0f);
  EXPECT_EQ(body->baseMatrix.m[3][2], 3.0f);
  ASSERT_NE(body->firstChild, nullptr);
  EXPECT_STREQ(body->firstChild->name, "Leg");
  ASSERT_NE(body->firstChild->nextSibling, nullptr);
  EXPECT_STREQ(body->firstChild->nextSibling->name, "Arm");

  const MeshData* mesh = body->mesh;
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->fvf, 0x112u);
  EXPECT_EQ(mesh->vertexSize, 32);
  EXPECT_EQ(mesh->vertexCount, 6);
  EXPECT_EQ(mesh->primitiveType, 4);
  // Four triangles, less the one whose material the mesh does not have.
  EXPECT_EQ(mesh->indexCount, 9);
  EXPECT_EQ(mesh->drawPrimitiveCount, 3);
  // Normals by corner, texture coordinates by vertex.
  EXPECT_EQ(At(mesh, 0, 5), 1.0f);
  EXPECT_EQ(At(mesh, 4, 4), 1.0f);
  EXPECT_EQ(At(mesh, 4, 6), 0.5f);
  EXPECT_EQ(At(mesh, 5, 7), 0.75f);
  // One group per material, in material order: face 2 has material 0
  // (counted among the file's faces, the two-index face included), the quad
  // material 1.
  ASSERT_EQ(mesh->stageCount, 2);
  EXPECT_STREQ(mesh->stages[0].fileName, "red.png");
  EXPECT_STREQ(mesh->stages[1].fileName, "green.png");
  ASSERT_EQ(mesh->materialGroupsOn, 1);
  ASSERT_EQ(mesh->materialGroupCount, 2);
  EXPECT_STREQ(mesh->materialGroups[0].groupName, "red.png");
  EXPECT_EQ(mesh->materialGroups[0].groupStartIndex, 0);
  EXPECT_EQ(mesh->materialGroups[0].groupIndexCount, 3);
  EXPECT_EQ(mesh->materialGroups[1].groupStartIndex, 3);
  EXPECT_EQ(mesh->materialGroups[1].groupPrimitiveCount, 2);
  EXPECT_EQ(mesh->materialGroups[1].groupMaterial.diffuse.a, 0.5f);
  EXPECT_EQ(mesh->materialGroups[1].groupMaterial.specular.a, 1.0f);
  EXPECT_EQ(mesh->materialGroups[1].groupMaterial.emissive.b, 0.3f);
  EXPECT_EQ(mesh->materialGroups[1].groupMaterial.power, 2.0f);
  const uint16_t expected[9] = {1, 4, 5, 0, 1, 2, 0, 2, 3};
  EXPECT_TRUE(std::equal(expected, expected + 9, mesh->indices));
  EXPECT_EQ(mesh->material.diffuse.r, 1.0f);
  EXPECT_EQ(mesh->materialOn, 1);
  // The header names three bones, two were given; the influence on a
  // vertex the mesh does not have is dropped.
  ASSERT_EQ(mesh->boneCount, 2);
  EXPECT_STREQ(mesh->bones[0].boneName, "Arm");
  ASSERT_EQ(mesh->bones[0].influenceCount, 2);
  EXPECT_EQ(mesh->bones[0].vertexIndices[1], 4);
  EXPECT_EQ(mesh->bones[0].weights[0], 0.5f);
  EXPECT_EQ(mesh->bones[0].offsetMatrix.m[3][1], 8.0f);
  EXPECT_STREQ(mesh->bones[1].boneName, "Body");
  EXPECT_EQ(mesh->bones[1].influenceCount, 0);

  // Colours (a record past the vertices ignored) and a second texture set.
  const MeshData* arm = body->firstChild->nextSibling->mesh;
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->fvf, 0x252u);
  EXPECT_EQ(arm->vertexSize, 44);
  EXPECT_EQ(WordAt(arm, 0, 6), 0xFFFF8000u);
  EXPECT_EQ(WordAt(arm, 1, 6), 0xFFFFFFFFu);
  EXPECT_EQ(At(arm, 0, 9), 1.0f);
  EXPECT_EQ(At(arm, 1, 10), 1.0f);
  EXPECT_EQ(At(arm, 2, 9), 0.5f);
  EXPECT_EQ(arm->materialOn, 0);
  EXPECT_EQ(arm->stageCount, 1);
  EXPECT_EQ(arm->materialGroupsOn, 0);

  // The sets in reverse order: the first is Walk, its animations reversed.
  const AnimationSetData* set = object->animationSets;
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->setName, "Walk");
  EXPECT_EQ(set->length, 10);
  const FrameAnimationData* hand = set->animations;
  ASSERT_NE(hand, nullptr);
  EXPECT_STREQ(hand->frameName, "Hand");
  ASSERT_EQ(hand->matrixKeyCount, 2);
  EXPECT_EQ(hand->matrixKeys[1].time, 10u);
  EXPECT_EQ(hand->matrixKeys[0].change.m[3][0], 0.5f);
  EXPECT_EQ(hand->matrixKeys[0].change.m[0][0], 0.0f);
  const FrameAnimationData* turn = hand->next;
  ASSERT_NE(turn, nullptr);
  EXPECT_STREQ(turn->frameName, "Body");
  ASSERT_EQ(turn->rotationKeyCount, 1);
  EXPECT_EQ(turn->rotationKeys[0].time, 5u);
  EXPECT_EQ(turn->rotationKeys[0].value.x, -0.7071f);
  EXPECT_EQ(turn->rotationKeys[0].value.y, 0.0f);
  EXPECT_EQ(turn->rotationKeys[0].value.w, 0.7071f);
  ASSERT_EQ(turn->positionKeyCount, 2);
  EXPECT_EQ(turn->positionKeys[1].time, 8u);
  EXPECT_EQ(turn->positionKeys[1].value.z, 6.0f);
  EXPECT_EQ(turn->scaleKeyCount, 0);
  EXPECT_EQ(turn->next, nullptr);
}

TEST_F(XConverterTest, EveryFormLoadsThroughTheObjectLoader) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string path = Write((std::string("model-") + form.name + ".x").c_str(), form.make(XText(kModel)));
    ObjectData* object = nullptr;
    ASSERT_TRUE(LoadObjectFile(path.c_str(), &object));
    CheckModel(object);
    FreeObjectData(&object);
  }
}

TEST_F(XConverterTest, TheConvertersOwnObjectBeforeTheBlock) {
  const ObjectData* object = Convert(XText(kModel));
  ASSERT_NE(object, nullptr);
  // The lists are built (the object was set up) and what ZMX does not keep
  // is there: the position interpolation and the triangles' materials.
  EXPECT_EQ(object->frameCount, 5);
  EXPECT_EQ(object->meshCount, 4);
  const FrameAnimationData* turn = object->animationSets->animations->next;
  EXPECT_EQ(turn->positionInterpolation, 0);
  const MeshData* mesh = object->rootFrame->firstChild->nextSibling->mesh;
  ASSERT_NE(mesh->triangleMaterials, nullptr);
  EXPECT_EQ(mesh->triangleMaterials[0], 0);
  EXPECT_EQ(mesh->triangleMaterials[2], 1);
  ASSERT_NE(mesh->stageMaterials, nullptr);
  EXPECT_EQ(mesh->stageMaterials[0].material.ambient.r, 1.0f);
  // The second set is there too.
  ASSERT_NE(object->animationSets->nextSet, nullptr);
  EXPECT_STREQ(object->animationSets->nextSet->setName, "Idle");
  FreeXModelBlock(block_);
  block_ = nullptr;
  EXPECT_EQ(XConverter().object, nullptr);
}

TEST_F(XConverterTest, RoundTripThroughAZmxFileKeepsTheObject) {
  ObjectData* fromX = nullptr;
  ASSERT_TRUE(LoadObjectFile(Write("round.x", testsupport::Bytes(XText(kModel))).c_str(), &fromX));
  const std::string zmx = folder_.File("round.zmx");
  ASSERT_TRUE(SaveObjectFile(zmx.c_str(), fromX));
  ObjectData* back = nullptr;
  ASSERT_TRUE(LoadObjectFile(zmx.c_str(), &back));
  CheckModel(back);
  EXPECT_EQ(Zmx(back), Zmx(fromX));
  FreeObjectData(&fromX);
  FreeObjectData(&back);
}

TEST_F(XConverterTest, DispatchByTheFirstLetterOfTheExtension) {
  const std::vector<uint8_t> bytes = testsupport::Bytes(XText(kModel));
  for (const char* name : {"ship.X", "ship.xof", "ship.Xyz"}) {
    ObjectData* object = nullptr;
    EXPECT_TRUE(LoadObjectFile(Write(name, bytes).c_str(), &object)) << name;
    FreeObjectData(&object);
  }
  // No converter for these extensions, or a file the X reader refuses.
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"model.obj", XText(kModel)}, {"nodot", XText(kModel)}, {"cut.x", XText(kModel).substr(0, 900)}};
  for (const Case& c : cases) {
    errors_.currentError = 0;
    ObjectData* object = nullptr;
    EXPECT_FALSE(LoadObjectFile(Write(c.name, testsupport::Bytes(c.text)).c_str(), &object)) << c.name;
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(errors_.currentError, 7018) << c.name;
  }
  uint8_t* block = reinterpret_cast<uint8_t*>(1);
  size_t size = 1;
  EXPECT_FALSE(ConvertModelFile(folder_.File("ship.X").c_str(), "zzz", &block, &size));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(XConverterTest, MaterialsCollapseOrGroup) {
  // Three materials of one texture: one stage, no groups, the first material.
  const ObjectData* same = Convert(XText(R"(
Mesh M { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 2; 3; 0, 1, 2;, 3; 0, 2, 1;;
  MeshMaterialList { 3; 2; 0, 2;;
    Material { 0.1; 0.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "rock.png"; } }
    Material { 0.2; 0.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "rock.png"; } }
    Material { 0.3; 0.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; TextureFilename { "rock.png"; } }
  }
}
)"));
  ASSERT_NE(same, nullptr);
  const MeshData* mesh = same->rootFrame->mesh;
  EXPECT_EQ(mesh->stageCount, 1);
  EXPECT_STREQ(mesh->stages[0].fileName, "rock.png");
  EXPECT_EQ(mesh->materialGroupsOn, 0);
  EXPECT_EQ(mesh->stageMaterials, nullptr);
  EXPECT_EQ(mesh->material.diffuse.r, 0.1f);
  EXPECT_EQ(mesh->indexCount, 6);

  // Two materials without textures: two groups with their own colours. A
  // list with fewer face numbers than faces gives the rest the last one.
  const ObjectData* plain = Convert(XText(R"(
Mesh M { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 3; 3; 0, 1, 2;, 3; 0, 2, 1;, 3; 1, 2, 0;;
  MeshMaterialList { 2; 1; 1;;
    Material { 0.1; 0.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    Material { 0.9; 0.0; 0.0; 1.0;; 1.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
  }
}
)"));
  ASSERT_NE(plain, nullptr);
  mesh = plain->rootFrame->mesh;
  ASSERT_EQ(mesh->materialGroupCount, 2);
  EXPECT_STREQ(mesh->materialGroups[0].groupName, "");
  EXPECT_EQ(mesh->materialGroups[0].groupIndexCount, 0);
  EXPECT_EQ(mesh->materialGroups[1].groupIndexCount, 9);
  EXPECT_EQ(mesh->materialGroups[1].groupMaterial.diffuse.r, 0.9f);

  // No material list: one empty stage, an all-zero material, zero normals.
  const ObjectData* bare =
      Convert(XText(R"(Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;; })"));
  ASSERT_NE(bare, nullptr);
  mesh = bare->rootFrame->mesh;
  EXPECT_EQ(mesh->stageCount, 1);
  EXPECT_EQ(mesh->material.diffuse.r, 0.0f);
  EXPECT_EQ(mesh->material.power, 0.0f);
  EXPECT_EQ(At(mesh, 1, 5), 0.0f);
}

TEST_F(XConverterTest, SkinHeadersOptionsAndDeclarations) {
  // A 12-byte header of DWORDs (its template says so) names four bones.
  std::string skins;
  for (int b = 0; b < 4; ++b) {
    skins += "SkinWeights { \"B" + std::to_string(b) +
             "\"; 1; 1; 1.0; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }\n";
  }
  const std::string dwordHeader = R"(xof 0302txt 0032
template XSkinMeshHeader { <3CF169CE-FF7C-44AB-93C0-F78F62D172E2> DWORD a; DWORD b; DWORD c; }
template SkinWeights {
  <6F0D123B-BAD2-4167-A0D0-80224F25FABB>
  STRING transformNodeName; DWORD nWeights; array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights];
  Matrix4x4 matrixOffset;
}
Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;; XSkinMeshHeader { 2; 3; 4; } )" +
                                  skins + "}\n";
  const ObjectData* skinned = Convert(dwordHeader);
  ASSERT_NE(skinned, nullptr);
  EXPECT_EQ(skinned->rootFrame->mesh->boneCount, 4);
  EXPECT_EQ(XConverter().maxWeightsPerFace, 3);

  // Position quality 1 is linear.
  const ObjectData* linear = Convert(XText(R"(
Frame F { Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;; } }
AnimationSet { Animation { { F } AnimationOptions { 0; 1; } AnimationKey { 1; 1; 4; 3; 2.0, 2.0, 2.0;;; } } }
Animation Loose { { F } AnimationKey { 1; 1; 99; 3; 2.0, 2.0, 2.0;;; } }
)"));
  ASSERT_NE(linear, nullptr);
  const AnimationSetData* set = linear->animationSets;
  ASSERT_NE(set, nullptr);
  EXPECT_STREQ(set->setName, "$NoName$");
  EXPECT_EQ(set->length, 4);  // the Animation outside every set is ignored
  EXPECT_EQ(set->animations->positionInterpolation, 1);
  EXPECT_STREQ(set->animations->frameName, "F");
  EXPECT_EQ(set->animations->scaleKeys[0].value.y, 2.0f);
  EXPECT_EQ(set->nextSet, nullptr);

  // A declaration of a normal, a colour and a texture set, with a tangent
  // that takes its room but is not kept; the data stop inside vertex 1.
  const ObjectData* declared = Convert(XText(R"(
Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;;
  DeclData { 4; 2; 0; 3; 0;, 3; 0; 6; 0;, 4; 0; 10; 0;, 1; 0; 5; 0;;
    11; 0, 0, 1065353216, 9, 9, 9, 9, 4286611584, 1056964608, 1065353216, 0; }
}
)"));
  ASSERT_NE(declared, nullptr);
  const MeshData* mesh = declared->rootFrame->mesh;
  EXPECT_EQ(mesh->fvf, 0x152u);
  EXPECT_EQ(At(mesh, 0, 5), 1.0f);
  EXPECT_EQ(WordAt(mesh, 0, 6), 0xFF808080u);
  EXPECT_EQ(At(mesh, 0, 7), 0.5f);
  EXPECT_EQ(At(mesh, 0, 8), 1.0f);
  EXPECT_EQ(At(mesh, 1, 5), 0.0f);
  EXPECT_EQ(WordAt(mesh, 2, 6), 0u);
}

TEST_F(XConverterTest, RefusedFiles) {
  const std::string mesh = "Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 2;; }\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"frames and animation, no mesh",
       XText("Frame A { } AnimationSet { Animation { { A } AnimationKey { 2; 1; 0; 3; 1.0, 1.0, 1.0;;; } } }")},
      {"a face past the vertices",
       XText("Mesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, 3;; }")},
      {"a key with fewer values than its type", XText(mesh + "AnimationSet { Animation { AnimationKey { 0; 1; 0; 3; "
                                                             "1.0, 1.0, 1.0;;; } } }")},
      {"an options object too short for its data",
       "xof 0302txt 0032\ntemplate AnimationOptions { <E2BF56C0-840F-11CF-8F52-0040333594A3> DWORD a; }\n" + mesh +
           "AnimationSet { Animation { AnimationOptions { 1; } } }"},
      {"a skin header too short",
       "xof 0302txt 0032\ntemplate XSkinMeshHeader { <3CF169CE-FF7C-44AB-93C0-F78F62D172E2> "
       "WORD a; }\nMesh { 3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;; 1; 3; 0, 1, "
       "2;; XSkinMeshHeader { 1; } }"},
      {"no data objects", XText("")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.text), nullptr) << c.what;
    EXPECT_EQ(XConverter().object, nullptr) << c.what;
  }
  // Without a device nothing is converted.
  XConverter().getDevice = [] { return static_cast<platform::gfx::Device*>(nullptr); };
  EXPECT_EQ(Convert(XText(mesh)), nullptr);
  XConverter().getDevice = nullptr;
  EXPECT_NE(Convert(XText(mesh)), nullptr);
}

TEST_F(XConverterTest, LargeMeshesAreUnindexedAndTheirBonesFollow) {
  // 70,000 vertices: past 16-bit indices.
  constexpr int kVertices = 70002;
  std::string text = XText("Mesh Big {\n" + std::to_string(kVertices) + ";\n");
  for (int v = 0; v < kVertices; ++v) text += std::to_string(v) + ".0; 0.0; 0.0;" + (v + 1 < kVertices ? "," : ";\n");
  text += std::to_string(kVertices / 3) + ";\n";
  for (int t = 0; t < kVertices / 3; ++t) {
    text += "3; " + std::to_string(3 * t) + ", " + std::to_string(3 * t + 1) + ", " + std::to_string(3 * t + 2) +
            (t + 1 < kVertices / 3 ? ";," : ";;\n");
  }
  text +=
      "XSkinMeshHeader { 1; 1; 1; }\nSkinWeights { \"Root\"; 1; 70001; 1.0; "
      "1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }\n}\n";
  const ObjectData* object = Convert(text);
  ASSERT_NE(object, nullptr);
  const MeshData* mesh = object->rootFrame->mesh;
  EXPECT_EQ(mesh->indexCount, 0);
  EXPECT_EQ(mesh->indices, nullptr);
  EXPECT_EQ(mesh->vertexCount, kVertices);
  EXPECT_EQ(mesh->drawPrimitiveCount, kVertices / 3);
  ASSERT_EQ(mesh->boneCount, 1);
  EXPECT_EQ(mesh->bones[0].vertexIndices[0], 70001);
  EXPECT_EQ(At(mesh, 70001, 0), 70001.0f);
}

// A mesh named from many frames is built again for each: a few frames
// convert, a thousand copies of a 3,000-vertex mesh from a small file are
// refused.
TEST_F(XConverterTest, MeshesNamedFromManyFramesAreBounded) {
  constexpr int kVertices = 3000;
  std::string mesh = "Mesh Shared {\n" + std::to_string(kVertices) + ";\n";
  for (int v = 0; v < kVertices; ++v)
    mesh += std::to_string(v % 97) + ".0; " + std::to_string(v / 97) + ".0; 0.0;" + (v + 1 < kVertices ? "," : ";\n");
  mesh += std::to_string(kVertices / 3) + ";\n";
  for (int t = 0; t < kVertices / 3; ++t) {
    mesh += "3; " + std::to_string(3 * t) + ", " + std::to_string(3 * t + 1) + ", " + std::to_string(3 * t + 2) +
            (t + 1 < kVertices / 3 ? ";," : ";;\n");
  }
  mesh += "}\n";
  for (const int frames : {4, 1000}) {
    std::string text = XText(mesh);
    for (int f = 0; f < frames; ++f) text += "Frame F" + std::to_string(f) + " { { Shared } }\n";
    const ObjectData* object = Convert(text);
    EXPECT_EQ(object != nullptr, frames == 4) << frames;
    if (object != nullptr) {
      EXPECT_EQ(object->meshCount, frames + 1);
    }
  }
}

TEST_F(XConverterTest, EveryCornerOfAnUnindexedVertexFollowsItsBones) {
  // 65,538 vertices in separate triangles, and two more triangles that use
  // vertex 5 again: its three corners all follow the bone.
  constexpr int kVertices = 65538;
  std::string text = XText("Mesh Big {\n" + std::to_string(kVertices) + ";\n");
  for (int v = 0; v < kVertices; ++v) text += std::to_string(v) + ".0; 0.0; 0.0;" + (v + 1 < kVertices ? "," : ";\n");
  text += std::to_string(kVertices / 3 + 2) + ";\n";
  for (int t = 0; t < kVertices / 3; ++t)
    text += "3; " + std::to_string(3 * t) + ", " + std::to_string(3 * t + 1) + ", " + std::to_string(3 * t + 2) + ";,";
  text += "3; 5, 0, 1;, 3; 2, 5, 3;;\n";
  text +=
      "XSkinMeshHeader { 1; 1; 1; }\nSkinWeights { \"Root\"; 2; 5, 65537; 1.0, 0.5; "
      "1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }\n}\n";
  const ObjectData* object = Convert(text);
  ASSERT_NE(object, nullptr);
  const MeshData* mesh = object->rootFrame->mesh;
  ASSERT_EQ(mesh->vertexCount, kVertices + 6);
  ASSERT_EQ(mesh->boneCount, 1);
  const BoneData& bone = mesh->bones[0];
  std::vector<std::pair<int32_t, float>> influences;
  for (int32_t i = 0; i < bone.influenceCount; ++i) influences.emplace_back(bone.vertexIndices[i], bone.weights[i]);
  std::sort(influences.begin(), influences.end());
  const std::vector<std::pair<int32_t, float>> want = {
      {5, 1.0f}, {kVertices - 1, 0.5f}, {kVertices, 1.0f}, {kVertices + 4, 1.0f}};
  EXPECT_EQ(influences, want);
  for (const auto& [corner, weight] : want) EXPECT_EQ(At(mesh, corner, 0), corner == kVertices - 1 ? 65537.0f : 5.0f);
}

// Models from outside the project (Debian's assimp-testmodels, installed by
// scripts/install-deps.sh), in text, binary and compressed form, with
// frames, skins, colours and animation. The triangle counts and the bounds
// of the vertices placed by their frames are those another reader of these
// files (assimp 5.2) gives; it turns the files' left-handed coordinates
// right-handed, so its z is the negative of ours.
TEST_F(XConverterTest, ModelsFromOutsideTheProject) {
  const std::filesystem::path folder = "/usr/share/assimp/models/X";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "assimp-testmodels is not installed";
  struct Case {
    const char* file;
    int32_t triangles;
    float min[3], max[3];
  };
  const Case cases[] = {
      {"BCN_Epileptic.X", 5126, {-0.30897f, -0.27591f, -1.02434f}, {0.27700f, 0.48791f, 0.88189f}},
      {"Testwuson.X", 3732, {-0.45998f, -1.62224f, -0.00057f}, {0.45998f, 1.62224f, 1.51525f}},
      {"anim_test.x", 840, {-1.00000f, -5.00000f, -1.00000f}, {1.00000f, 5.00000f, 1.00000f}},
      {"fromtruespace_bin32.x", 6656, {-7.44725f, -0.00244f, -0.06076f}, {4.67333f, 6.02682f, 3.04346f}},
      {"kwxport_test_cubewithvcolors.x", 12, {-0.49213f, -0.49213f, -0.49213f}, {0.49213f, 0.49213f, 0.49213f}},
      {"test.x", 12, {-0.82037f, -0.68044f, -0.82037f}, {0.82037f, 0.96031f, 0.82037f}},
      {"test_cube_binary.x", 12, {-1.00000f, -1.00000f, -1.00000f}, {1.00000f, 1.00000f, 1.00000f}},
      {"test_cube_compressed.x", 12, {-1.00000f, -1.00000f, -1.00000f}, {1.00000f, 1.00000f, 1.00000f}},
      {"test_cube_text.x", 12, {-1.00000f, -1.00000f, -1.00000f}, {1.00000f, 1.00000f, 1.00000f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ObjectData* object = nullptr;
    ASSERT_TRUE(LoadObjectFile((folder / c.file).string().c_str(), &object));
    ASSERT_TRUE(SetupObject(object));
    int32_t triangles = 0;
    float min[3] = {1e30f, 1e30f, 1e30f}, max[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t f = 0; f < object->frameCount; ++f) {
      const FrameData* frame = object->frameList[f];
      const MeshData* mesh = frame->mesh;
      if (mesh == nullptr) continue;
      triangles += (mesh->indices ? mesh->indexCount : mesh->vertexCount) / 3;
      for (int32_t v = 0; v < mesh->vertexCount; ++v) {
        const Vector3 p{At(mesh, v, 0), At(mesh, v, 1), At(mesh, v, 2)};
        const Vector3 w = platform::gfxutil::Vec3TransformCoord(p, frame->combinedMatrix);
        const float xyz[3] = {w.x, w.y, w.z};
        for (int i = 0; i < 3; ++i) {
          min[i] = std::min(min[i], xyz[i]);
          max[i] = std::max(max[i], xyz[i]);
        }
      }
    }
    EXPECT_EQ(triangles, c.triangles);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(min[i], c.min[i], 2e-4f) << "axis " << i;
      EXPECT_NEAR(max[i], c.max[i], 2e-4f) << "axis " << i;
    }
    FreeObjectData(&object);
  }
}

}  // namespace
