// X file reader: one rich file in every form (text, binary with 32- and
// 64-bit floats, both compressed), references, templates of the file,
// and bad files of every kind refused with a reason.
#include "platform/xfile/xfile.h"
#include "platform/xfile/xmesh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <functional>

#include "tests/support/temp_folder.h"
#include "tests/support/wave_file.h"
#include "tests/support/x_file_writer.h"

namespace xf = platform::xfile;
using testsupport::Bytes;

namespace {

// Feeds X files to the reader and checks the objects, bytes and error texts that come back. Test
// input is mostly written as text; helpers turn it into binary or compressed bytes, and Read
// parses those against the standard templates into an XDocument. Child and FloatsOf then walk from
// object to object and decode their packed data by byte offset. The mesh tests go one step further
// and flatten a parsed document into a single vertex and index list, so parsing has to succeed
// before that step runs.
xf::Guid G(const char* text) {
  xf::Guid g;
  EXPECT_TRUE(xf::ParseGuid(text, &g)) << text;
  return g;
}

const xf::Guid kFrame = G("3D82AB46-62DA-11CF-AB39-0020AF71E433");
const xf::Guid kMesh = G("3D82AB44-62DA-11CF-AB39-0020AF71E433");
const xf::Guid kMaterial = G("3D82AB4D-62DA-11CF-AB39-0020AF71E433");
const xf::Guid kSkinHeader = G("3CF169CE-FF7C-44AB-93C0-F78F62D172E2");

// The header takes exactly 16 characters, and the newline follows it. The offsets and sizes
// checked in the rich-file test are worked out from the values here, so a changed number, child or
// order must be carried over there. Shiny stands before the mesh that refers to it, and Child is
// nested in Root yet is referred to from Walk.
constexpr std::string_view kRich = R"(xof 0302txt 0032
// A file with its own templates, frames, a mesh with children, a material
// given by reference, and an animation.
template XSkinMeshHeader {
  <3CF169CE-FF7C-44AB-93C0-F78F62D172E2>
  WORD nMaxSkinWeightsPerVertex; WORD nMaxSkinWeightsPerFace; WORD nBones;
}
template Grid { <11111111-2222-3333-4444-555555555555> DWORD rows; DWORD cols; array FLOAT cells[rows][cols]; STRING label; }
Header { 1; 0; 1; }
Material Shiny {
  1.0; 0.5; 0.25; 1.0;;
  12.5;
  0.1; 0.2; 0.3;;
  0.0; 0.0; 0.0;;
  TextureFilename { "skin.bmp"; }
}
Frame Root {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0,
    0.0, 1.0, 0.0, 0.0,
    0.0, 0.0, 1.0, 0.0,
    2.5, -3.0, 4.0, 1.0;;
  }
  Frame Child <01234567-89AB-CDEF-0123-456789ABCDEF> {
    Mesh Box {
      4;
      0.0; 0.0; 0.0;,
      1.0; 0.0; 0.0;,
      1.0; 1.0; 0.0;,
      -1.5e2; 1.0; 0.0;;
      2;
      4; 0, 1, 2, 3;,
      3; 0, 2, 1;;
      MeshMaterialList { 1; 2; 0, 0;; { Shiny } }
      XSkinMeshHeader { 2; 3; 4; }
      Grid { 2; 3; 1.0, 2.0, 3.0, 4.0, 5.0, 6.0;; "grid label"; }
    }
  }
}
AnimationSet Walk {
  Animation {
    { Child }
    AnimationKey { 2; 2; 0; 3; 1.0, 2.0, 3.0;;, 10; 3; 4.0, 5.0, 6.0;;; }
  }
}
)";

// Pairs a label for failure messages with a function that encodes the text. Each call builds fresh
// bytes, so tests may cut or change the result freely.
struct Form {
  const char* name;
  std::function<std::vector<uint8_t>(std::string_view)> make;
};

const Form kForms[] = {
    {"text", [](std::string_view t) { return Bytes(t); }},
    {"binary32", [](std::string_view t) { return testsupport::XTextToBinary(t, 32); }},
    {"binary64", [](std::string_view t) { return testsupport::XTextToBinary(t, 64); }},
    {"tzip", [](std::string_view t) { return testsupport::XCompress(Bytes(t)); }},
    {"bzip", [](std::string_view t) { return testsupport::XCompress(testsupport::XTextToBinary(t, 32)); }},
    // Blocks far smaller than the file: each one's matches reach back into
    // the block before it.
    {"tzip small blocks", [](std::string_view t) { return testsupport::XCompress(Bytes(t), 97); }},
};

// Reads with the standard templates only; templates defined in the file itself come on top. A test
// that needs a wider set calls ReadXFile directly.
bool Read(const std::vector<uint8_t>& bytes, xf::XDocument* doc, std::string* error = nullptr) {
  return xf::ReadXFile(xf::StandardTemplates(), bytes.data(), bytes.size(), doc, error);
}

// ChildObject follows a reference as well as a nested object, so callers need not tell them apart.
// The result lies inside doc, which lets tests compare addresses to prove that a reference leads
// to the very same object.
const xf::XDataObject& Child(const xf::XDocument& doc, const xf::XDataObject& o, size_t i) {
  const xf::XDataObject* c = xf::ChildObject(doc, o.children.at(i));
  EXPECT_NE(c, nullptr);
  return *c;
}

// The skip is counted in bytes but count in floats: skip 8 and count 6 pass over two DWORDs and
// then decode 24 bytes.
std::vector<float> FloatsOf(const xf::XDataObject& o, size_t skip, size_t count) {
  xf::XDataReader r(o);
  r.Skip(skip);
  std::vector<float> v(count);
  EXPECT_TRUE(r.Floats(v.data(), count));
  return v;
}

}  // namespace

TEST(XFile, StandardTemplatesAreRegistered) {
  const xf::TemplateSet& set = xf::StandardTemplates();
  // Stops the test on a wrong count, because the fixed positions 18 and 15 used below would then
  // name other templates or none.
  ASSERT_EQ(set.templates.size(), 35u);
  const xf::Template& mesh = set.templates[18];
  EXPECT_EQ(mesh.name, "Mesh");
  EXPECT_EQ(mesh.guid, kMesh);
  EXPECT_EQ(mesh.restriction, xf::Restriction::Open);
  ASSERT_EQ(mesh.members.size(), 4u);
  EXPECT_EQ(mesh.members[1].dimensions.at(0).member, 0);                  // vertices[nVertices]
  EXPECT_EQ(set.templates[15].restriction, xf::Restriction::Restricted);  // MeshMaterialList [Material]
  EXPECT_EQ(set.templates[15].allowed.at(0).guid, kMaterial);
  EXPECT_EQ(xf::FormatGuid(kFrame), "3D82AB46-62DA-11CF-AB39-0020AF71E433");
}

TEST(XFile, RichFileReadsAlikeInEveryForm) {
  for (const Form& form : kForms) {
    // Adds the form's name to every failure in this pass, since the same checks run for all the
    // forms.
    SCOPED_TRACE(form.name);
    xf::XDocument doc;
    std::string error;
    ASSERT_TRUE(Read(form.make(kRich), &doc, &error)) << error;
    // Header, Shiny, Root and Walk. The two template definitions are not data objects and do not
    // count.
    ASSERT_EQ(doc.topLevel.size(), 4u);
    // topLevel holds positions in doc.objects, not objects, hence the double lookup. Entry 0 is
    // Header, which is not examined further.
    const xf::XDataObject& material = doc.objects[static_cast<size_t>(doc.topLevel[1])];
    const xf::XDataObject& root = doc.objects[static_cast<size_t>(doc.topLevel[2])];
    const xf::XDataObject& set = doc.objects[static_cast<size_t>(doc.topLevel[3])];
    EXPECT_EQ(material.name, "Shiny");
    EXPECT_EQ(material.type, kMaterial);
    // faceColor, power, specular, emissive: 11 floats, then the texture child.
    ASSERT_EQ(material.data.size(), 44u);
    // Four colour values followed by the power, 12.5, all packed without gaps.
    EXPECT_EQ(FloatsOf(material, 0, 5), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f, 12.5f}));
    std::string texture;
    xf::XDataReader textureReader(Child(doc, material, 0));
    ASSERT_TRUE(textureReader.String(&texture));
    EXPECT_EQ(texture, "skin.bmp");

    EXPECT_EQ(root.type, kFrame);
    EXPECT_EQ(root.name, "Root");
    ASSERT_EQ(root.children.size(), 2u);
    // The matrix is 16 floats in rows of four. Skipping 48 bytes passes 12 floats, three whole
    // rows, and leaves the last row with the translation.
    EXPECT_EQ(FloatsOf(Child(doc, root, 0), 48, 4), (std::vector<float>{2.5f, -3.0f, 4.0f, 1.0f}));
    const xf::XDataObject& child = Child(doc, root, 1);
    EXPECT_EQ(child.name, "Child");
    ASSERT_TRUE(child.hasGuid);
    EXPECT_EQ(xf::FormatGuid(child.guid), "01234567-89AB-CDEF-0123-456789ABCDEF");

    const xf::XDataObject& mesh = Child(doc, child, 0);
    EXPECT_EQ(mesh.type, kMesh);
    // nVertices, 4 x 3 floats, nFaces, (4; 4 indices), (3; 3 indices).
    ASSERT_EQ(mesh.data.size(), 4u + 48 + 4 + 20 + 16);
    xf::XDataReader r(mesh);
    uint32_t n = 0;
    ASSERT_TRUE(r.Dword(&n));
    EXPECT_EQ(n, 4u);
    float v[12];
    ASSERT_TRUE(r.Floats(v, 12));
    // Float 9 is the x of the fourth vertex (3 vertices x 3 floats before it), written as -1.5e2
    // to cover exponents.
    EXPECT_EQ(v[9], -150.0f);
    uint32_t faces[10];
    // Ten values: the face count 2, then 4 with its four indices, then 3 with its three. Each face
    // carries its own length, so faces have no fixed stride.
    ASSERT_TRUE(r.Dwords(faces, 10));
    EXPECT_EQ(std::vector<uint32_t>(faces, faces + 10), (std::vector<uint32_t>{2, 4, 0, 1, 2, 3, 3, 0, 2, 1}));
    // 4 + 48 + 40 bytes have been read, which is all 92. The next read must then report failure
    // instead of running past the end.
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_FALSE(r.Dword(&n));

    ASSERT_EQ(mesh.children.size(), 3u);
    const xf::XDataObject& list = Child(doc, mesh, 0);
    ASSERT_TRUE(list.children.at(0).isReference);
    // Compares addresses, not contents: the material list must lead to the top-level Shiny itself,
    // not to a copy.
    EXPECT_EQ(&Child(doc, list, 0), &material);
    const xf::XDataObject& skin = Child(doc, mesh, 1);
    EXPECT_EQ(skin.type, kSkinHeader);
    // WORD members are stored as two bytes each and are not widened to four.
    EXPECT_EQ(skin.data.size(), 6u);  // three WORDs
    const xf::XDataObject& grid = Child(doc, mesh, 2);
    ASSERT_EQ(grid.data.size(), 4u + 4 + 24 + 4);  // a 2 x 3 array sized by two members
    EXPECT_EQ(FloatsOf(grid, 8, 6)[5], 6.0f);
    std::string label;
    xf::XDataReader gridReader(grid);
    // Passes rows, cols and the six floats (4 + 4 + 24 bytes), which leaves the reader at the
    // string's four-byte slot. The slot does not hold the text itself: "grid label" alone is
    // longer than that.
    gridReader.Skip(32);
    ASSERT_TRUE(gridReader.String(&label));
    EXPECT_EQ(label, "grid label");

    EXPECT_EQ(set.name, "Walk");
    const xf::XDataObject& animation = Child(doc, set, 0);
    EXPECT_TRUE(animation.name.empty());
    EXPECT_EQ(&Child(doc, animation, 0), &child);  // { Child } resolves to the nested frame
    const xf::XDataObject& key = Child(doc, animation, 1);
    // Key type and key count take 8 bytes; each of the two keys then has a time, a value count and
    // three floats, 8 + 12 bytes, making 48 in all.
    EXPECT_EQ(key.data.size(), 8u + 2 * (8 + 12));
    // Skips the 8 leading bytes, the whole first key of 20, and the time and value count of the
    // second key, so 36 bytes in all.
    EXPECT_EQ(FloatsOf(key, 8 + 20 + 8, 3), (std::vector<float>{4.0f, 5.0f, 6.0f}));
  }
}

TEST(XFile, DoublesOfA64BitFileBecomeTheMembersFloats) {
  const std::string text =
      "xof 0303txt 0064\ntemplate Pair { <AAAAAAAA-0000-0000-0000-000000000001> FLOAT f; DOUBLE d; }\n"
      "Pair { 0.1; 0.1; }\n";
  // The text form is read as it stands. For the binary form substr(16) cuts off the 16-character
  // header and a 32-bit one replaces it, while the argument 64 makes the converter write 64-bit
  // floats.
  for (const auto& bytes : {Bytes(text), testsupport::XTextToBinary("xof 0303txt 0032" + text.substr(16), 64)}) {
    xf::XDocument doc;
    std::string error;
    ASSERT_TRUE(Read(bytes, &doc, &error)) << error;
    const xf::XDataObject& pair = doc.objects.at(0);
    // Four bytes for the FLOAT and eight for the DOUBLE, with no padding between them.
    ASSERT_EQ(pair.data.size(), 12u);
    float f;
    double d;
    // Copied with memcpy because the double starts at offset 4, where it need not be aligned for a
    // direct load.
    std::memcpy(&f, pair.data.data(), 4);
    std::memcpy(&d, pair.data.data() + 4, 8);
    EXPECT_EQ(f, 0.1f);
    // Holds only if the number is carried as a double up to the member. Passing through a float on
    // the way would give about 0.1000000015.
    EXPECT_EQ(d, 0.1);
  }
}

TEST(XFile, TextNumbersReadTheSameUnderAnotherLocale) {
  // The C library's own number reading would take "0.5" as 0 under a locale
  // with a decimal comma.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = old != nullptr ? old : "C";
  // A failed setlocale returns null and leaves the locale unchanged, so the second name is tried
  // only when the first is missing, and the skip has nothing to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  xf::XDocument doc;
  const bool ok = Read(Bytes("xof 0302txt 0032\nVector { 0.5; -2.25; 1e1; }"), &doc);
  // Restored before the assertion, since ASSERT_TRUE leaves the test on failure and later tests
  // would otherwise run under the decimal comma.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(FloatsOf(doc.objects.at(0), 0, 3), (std::vector<float>{0.5f, -2.25f, 10.0f}));
}

TEST(XFile, ReferencesByNameAndGuidAndUnresolvedOnes) {
  xf::XDocument doc;
  std::string error;
  // Frame B refers to A by name, by GUID and by both, then by A's name with another GUID, and last
  // to a name no object has. The read still succeeds: an unresolved reference is not an error in
  // the file.
  ASSERT_TRUE(Read(Bytes(R"(xof 0302txt 0032
Frame A <AAAAAAAA-0000-0000-0000-000000000001> {}
Frame B { { A } { <AAAAAAAA-0000-0000-0000-000000000001> } { A <AAAAAAAA-0000-0000-0000-000000000001> }
          { A <AAAAAAAA-0000-0000-0000-000000000002> } { Nowhere } }
)"),
                   &doc, &error))
      << error;
  const xf::XDataObject& b = doc.objects.at(1);
  ASSERT_EQ(b.children.size(), 5u);
  // All three spellings must give the address of the one frame A.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(xf::ChildObject(doc, b.children[i]), &doc.objects[0]) << i;
  EXPECT_EQ(xf::ChildObject(doc, b.children[3]), nullptr);  // the name matches, the GUID does not
  EXPECT_EQ(xf::ChildObject(doc, b.children[4]), nullptr);
  // The name as written is kept even though it resolves to nothing, so a caller can still report
  // it.
  EXPECT_EQ(b.children[4].referenceName, "Nowhere");
}

TEST(XFile, ObjectsOfUnknownTemplatesAreSkippedWhole) {
  xf::XDocument doc;
  std::string error;
  // Strange has no template, so its end can be found only by matching braces. The nested Inner { {
  // ref } } checks that the skip does not stop at the first closing brace.
  ASSERT_TRUE(
      Read(Bytes("xof 0302txt 0032\nStrange thing { 1; 2; Inner { { ref } } \"x\"; }\nFrame After {}\n"), &doc, &error))
      << error;
  ASSERT_EQ(doc.topLevel.size(), 2u);
  // The skipped object stays in the document with its name, but with dataReadable false and an
  // all-zero type. Code that walks objects has to check the flag before decoding data.
  EXPECT_FALSE(doc.objects[0].dataReadable);
  EXPECT_EQ(doc.objects[0].name, "thing");
  EXPECT_EQ(doc.objects[0].type, xf::Guid{});
  EXPECT_EQ(doc.objects.at(static_cast<size_t>(doc.topLevel[1])).name, "After");
}

TEST(XFile, TemplatesRegisteredFromAFileServeLaterFiles) {
  // A copy, so the registration below leaves the shared standard set as it was; the last read in
  // this test depends on that.
  xf::TemplateSet set = xf::StandardTemplates();
  std::string error;
  // The templates are registered from binary and then used for a text file. The lower-case float
  // checks that primitive type names are matched without regard to case.
  const auto block = testsupport::XTextToBinary(
      "xof 0302txt 0032\ntemplate Weights { <BBBBBBBB-0000-0000-0000-000000000001> DWORD n; array float w[n]; Vector "
      "at; }");
  ASSERT_TRUE(xf::RegisterTemplates(&set, block.data(), block.size(), &error)) << error;
  // The 35 standard templates plus Weights.
  EXPECT_EQ(set.templates.size(), 36u);
  xf::XDocument doc;
  const auto file = Bytes("xof 0302txt 0032\nWeights { 2; 0.25, 0.75; 1.0; 2.0; 3.0;; }");
  ASSERT_TRUE(xf::ReadXFile(set, file.data(), file.size(), &doc, &error)) << error;
  // Skipping the four bytes of n leaves the two floats of w and the three of the nested Vector,
  // which is packed in line with the other members.
  EXPECT_EQ(FloatsOf(doc.objects.at(0), 4, 5), (std::vector<float>{0.25f, 0.75f, 1.0f, 2.0f, 3.0f}));
  ASSERT_TRUE(Read(file, &doc));  // unknown to the standard set alone: skipped, so no data
  EXPECT_FALSE(doc.objects.at(0).dataReadable);
}

TEST(XFile, BadTextFilesAreRefusedWithAReason) {
  // Each reason is a fragment of the expected message, so a case fails if the file is refused on
  // other grounds. The huge counts go up to 4294967295, the largest DWORD, and must be measured
  // against the data left. The later cases cover wrong tokens, forbidden children, reference
  // cycles and faulty template definitions.
  static const struct {
    const char* text;
    const char* reason;
  } kCases[] = {
      {"xoff0302txt 0032", "not an X file"},
      {"xof 0302zip 0032", "form"},
      {"xof 0302txt 0016", "float size"},
      {"xof 0302txt 0032\nMesh { 1000000000; 1.0; 2.0; 3.0;; 0;; }", "longer than the data left"},
      {"xof 0302txt 0032\nMesh { 4294967295; 1.0; 2.0; 3.0;; 0;; }", "longer than the data left"},
      {"xof 0302txt 0032\nMesh { 1; 1.0; 2.0; 3.0;; 1; 4294967295; 1, 2;;; }", "longer than the data left"},
      {"xof 0302txt 0032\nMesh { 2; 1.0; 2.0; 3.0;; }", "cut short"},
      {"xof 0302txt 0032\nMesh { 1.5; }", "expected an integer"},
      {"xof 0302txt 0032\nTextureFilename { 12; }", "expected a string"},
      {"xof 0302txt 0032\nTextureFilename { \"open; }", "no closing quote"},
      {"xof 0302txt 0032\nFrame A { Frame B {}", "no closing '}'"},
      {"xof 0302txt 0032\nFrame A <1234> {}", "not a GUID"},
      {"xof 0302txt 0032\nFrame A { @ }", "unexpected character"},
      {"xof 0302txt 0032\n{ A }", "expected a template or a data object"},
      {"xof 0302txt 0032\nFrame A { {} }", "names nothing"},
      {"xof 0302txt 0032\nHeader { 1; 0; 1; Frame {} }", "may not hold"},
      {"xof 0302txt 0032\nMeshMaterialList { 0; 0;; Frame {} }", "may not hold"},
      {"xof 0302txt 0032\nFrame F {}\nMeshMaterialList { 0; 0;; { F } }", "may not refer"},
      {"xof 0302txt 0032\nFrame A { { B } }\nFrame B { { A } }", "cycle"},
      {"xof 0302txt 0032\nFrame A { { A } }", "cycle"},
      {"xof 0302txt 0032\ntemplate T { <AAAAAAAA-0000-0000-0000-000000000001> Unknown u; }", "not a template"},
      {"xof 0302txt 0032\ntemplate T { <AAAAAAAA-0000-0000-0000-000000000001> array DWORD a[n]; }",
       "not an earlier integer member"},
      {"xof 0302txt 0032\ntemplate T { <AAAAAAAA-0000-0000-0000-000000000001> FLOAT n; array DWORD a[n]; }",
       "not an earlier integer member"},
      {"xof 0302txt 0032\ntemplate T { <AAAAAAAA-0000-0000-0000-000000000001> array DWORD a; }", "has no size"},
      {"xof 0302txt 0032\ntemplate T { <AAAAAAAA-0000-0000-0000-000000000001> [] }", "names no template"},
  };
  for (const auto& c : kCases) {
    xf::XDocument doc;
    std::string error;
    EXPECT_FALSE(Read(Bytes(c.text), &doc, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    // A refused read leaves nothing half-built: both objects and templates are empty, even where
    // the fault comes after a valid Frame.
    EXPECT_TRUE(doc.objects.empty() && doc.templates.empty());
  }
  xf::XDocument doc;
  std::string error;
  EXPECT_FALSE(Read(Bytes("xof 0302txt 0032\nFrame A {}\n\nMesh { 1; }"), &doc, &error));
  EXPECT_EQ(error.substr(0, 7), "line 4:");
}

TEST(XFile, NestingAndFanOutBeyondTheLimitsAreRefused) {
  std::string deep = "xof 0302txt 0032\n";
  for (int i = 0; i < 200; ++i) deep += "Frame {";
  // Closes all 200 frames, so the depth is the only thing wrong with this text.
  deep += std::string(200, '}');
  xf::XDocument doc;
  std::string error;
  EXPECT_FALSE(Read(Bytes(deep), &doc, &error));
  EXPECT_NE(error.find("nest more than"), std::string::npos) << error;

  // Each frame refers to the one before it twice: a walk would visit 2^40
  // objects.
  std::string fan = "xof 0302txt 0032\nFrame F0 {}\n";
  for (int i = 1; i <= 40; ++i) {
    fan += "Frame F" + std::to_string(i) + " { {F" + std::to_string(i - 1) + "} {F" + std::to_string(i - 1) + "} }\n";
  }
  // Only 41 frames are written and none nests deeply in the text. The refusal has to come from
  // counting what the references expand to, without actually walking them.
  EXPECT_FALSE(Read(Bytes(fan), &doc, &error));
  EXPECT_NE(error.find("expand"), std::string::npos) << error;

  // A chain of references, each frame holding the one before: walking it
  // would recurse once per frame.
  std::string chain = "xof 0302txt 0032\nFrame F0 {}\n";
  // One reference per frame keeps the expansion small, so this reaches the depth limit on
  // references and not the one on expansion.
  for (int i = 1; i <= 300; ++i) chain += "Frame F" + std::to_string(i) + " { {F" + std::to_string(i - 1) + "} }\n";
  EXPECT_FALSE(Read(Bytes(chain), &doc, &error));
  EXPECT_NE(error.find("references nest"), std::string::npos) << error;

  std::string templates = "xof 0302txt 0032\ntemplate T0 { <AAAAAAAA-0000-0000-0000-000000000000> DWORD x; }\n";
  for (int i = 1; i < 40; ++i) {
    // The padding keeps the last GUID group at twelve digits: 7 becomes 000000000007 and 12
    // becomes 000000000012. Without it the file would be refused for a malformed GUID before the
    // nesting is tested.
    templates += "template T" + std::to_string(i) + " { <AAAAAAAA-0000-0000-0000-0000000000" + (i < 10 ? "0" : "") +
                 std::to_string(i) + "> T" + std::to_string(i - 1) + " t; }\n";
  }
  EXPECT_FALSE(Read(Bytes(templates), &doc, &error));
  EXPECT_NE(error.find("nests templates"), std::string::npos) << error;
}

TEST(XFile, BadBinaryAndCompressedFilesAreRefused) {
  // Builds a binary file from 16-bit words. A 32-bit count is given as two words, low half first,
  // so {7, 4, 0, 0, 0} is token 7, a count of 4 and just four bytes of data.
  auto binary = [](std::initializer_list<uint32_t> words16) {
    std::vector<uint8_t> out = Bytes("xof 0302bin 0032");
    for (uint32_t w : words16) testsupport::PutU16(out, w);
    return out;
  };
  static const struct {
    std::vector<uint8_t> bytes;
    const char* reason;
  } kCases[] = {
      {binary({99}), "unknown token"},
      {binary({6, 0xFFFF, 0x7FFF}), "past the end"},  // an integer list of 2^31 - 1 entries
      {binary({7, 4, 0, 0, 0}), "past the end"},      // four floats, one present
      {binary({1, 200, 0}), "past the end"},          // a name of 200 bytes
      {binary({5, 1, 2}), "cut short"},               // a GUID of 4 bytes
      {binary({3}), "cut short"},
      {[] {
         auto f = testsupport::XCompress(Bytes("xof 0302txt 0032\nFrame A {}\n"));
         // Byte 16 is the first after the file header, which stays valid. Flipping one bit
         // guarantees a different value whatever was stored there.
         f[16] ^= 1;
         return f;
       }(),
       "not the"},
      {[] {
         auto f = testsupport::XCompress(Bytes("xof 0302txt 0032\nFrame A {}\n"));
         // The whole file is only 28 bytes long, far less than the block now claims.
         f[20] = 0xFF;  // a block inflating to more than it holds
         return f;
       }(),
       "does not inflate"},
      {[] {
         auto f = testsupport::XCompress(Bytes("xof 0302txt 0032\nFrame A {}\n"));
         // Both bytes are set, which makes the size 65535, more than this small file holds.
         f[22] = 0xFF;  // a stored size past the end
         f[23] = 0xFF;
         return f;
       }(),
       "CK block"},
      // 8 MiB of blanks from a few KB: far beyond what a real model
      // compresses to.
      {testsupport::XCompress(Bytes("xof 0302txt 0032\nFrame A {}\n" + std::string(8 << 20, ' '))), "inflates beyond"},
  };
  for (const auto& c : kCases) {
    xf::XDocument doc;
    std::string error;
    EXPECT_FALSE(Read(c.bytes, &doc, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.reason << " gave: " << error;
  }
}

TEST(XFile, BinaryStringSeparatorsOfBothWidths) {
  // TextureFilename { "a.png" }, the string's separator as the format's 32
  // bits or as a 16-bit token, as some exporters write it.
  for (bool wide : {true, false}) {
    std::vector<uint8_t> bytes = Bytes("xof 0302bin 0032");
    // A name token with its length, 15, then the letters without a terminator. Token 0x0A opens
    // the object, 2 starts a string with its own length, and 0x0B closes the object.
    testsupport::PutU16(bytes, 1);
    testsupport::PutU32(bytes, 15);
    for (char c : std::string_view("TextureFilename")) bytes.push_back(static_cast<uint8_t>(c));
    testsupport::PutU16(bytes, 0x0A);
    testsupport::PutU16(bytes, 2);
    testsupport::PutU32(bytes, 5);
    for (char c : std::string_view("a.png")) bytes.push_back(static_cast<uint8_t>(c));
    // The wide form writes 14 00 00 00 and the narrow one 14 00, both followed by 0B 00. A reader
    // taking the wide one as 16 bits would find two stray zero bytes before the closing token.
    if (wide) {
      testsupport::PutU32(bytes, 0x14);
    } else {
      testsupport::PutU16(bytes, 0x14);
    }
    testsupport::PutU16(bytes, 0x0B);
    xf::XDocument doc;
    std::string error;
    ASSERT_TRUE(Read(bytes, &doc, &error)) << error;
    ASSERT_EQ(doc.objects.size(), 1u);
    ASSERT_EQ(doc.objects[0].strings.size(), 1u);
    EXPECT_EQ(doc.objects[0].strings[0], "a.png");
  }
}

TEST(XFile, EveryCutOfTheRichFileIsReadOrRefusedCleanly) {
  // Sanitizers watch every read: a cut anywhere must give a clean answer.
  for (const Form& form : kForms) {
    const std::vector<uint8_t> whole = form.make(kRich);
    for (size_t size = 0; size < whole.size(); ++size) {
      // Copied into a vector of its own instead of passing a shorter length. A read past the cut
      // would otherwise land on valid bytes of the whole file and go unnoticed.
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      xf::XDocument doc;
      std::string error;
      // Either answer is accepted, as a cut between two objects can leave a complete file. Only a
      // refusal without a reason fails.
      if (!Read(cut, &doc, &error)) {
        EXPECT_FALSE(error.empty()) << form.name << " cut at " << size;
      }
    }
  }
}

TEST(XFile, LoadsFromDisk) {
  xf::XDocument doc;
  std::string error;
  EXPECT_FALSE(xf::LoadXFile(xf::StandardTemplates(), "/nonexistent/model.x", &doc, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  // A FIFO named like a model is refused at once (the alarm ends the test
  // program should the load wait for a writer).
  testsupport::TempFolder folder("xfile");
  const std::string fifo = folder.File("model.x");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Emptied so that the message of the first load cannot satisfy the check on the second.
  error.clear();
  alarm(120);
  EXPECT_FALSE(xf::LoadXFile(xf::StandardTemplates(), fifo, &doc, &error));
  // Cancels the pending alarm, which would otherwise end the program during a later test.
  alarm(0);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// ---------------------------------------------------------------- meshes

TEST(XMesh, FramesMoveMeshesAndFacesBecomeFans) {
  xf::XDocument doc;
  std::string error;
  // Quad is used twice, through the reference in Inner and as a top-level mesh. Its material list
  // gives two materials but one index for two faces, so that index has to serve both.
  ASSERT_TRUE(Read(Bytes(R"(xof 0302txt 0032
Frame Outer {
  FrameTransformMatrix { 2.0,0.0,0.0,0.0, 0.0,2.0,0.0,0.0, 0.0,0.0,2.0,0.0, 0.0,0.0,0.0,1.0;; }
  Frame Inner {
    FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,0.0,0.0,1.0;; }
    { Quad }
  }
}
Mesh Quad {
  4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;;
  2; 4;0,1,2,3;, 2;0,1;;
  MeshMaterialList { 2; 1; 1;; }
}
Mesh Tri { 3; 0.0;0.0;5.0;, 1.0;0.0;5.0;, 0.0;1.0;5.0;; 1; 3;0,1,2;; }
)"),
                   &doc, &error))
      << error;
  xf::XMeshData mesh;
  // Each use of a mesh is appended with its own vertices and material numbers. The first quad has
  // materials 0 and 1, the second 2 and 3, the triangle 4, so the quads' material 1 comes out as 1
  // and then 3.
  ASSERT_TRUE(xf::ReadXMeshData(doc, &mesh, &error)) << error;
  // The quad in the frames (translate then scale: x' = 2 (x + 10)), the
  // quad again at the top level, then the triangle.
  ASSERT_EQ(mesh.VertexCount(), 11u);
  // Inner moves first and Outer scales after: x = 1 gives 2 x (1 + 10) = 22. The opposite order
  // would give 12.
  EXPECT_EQ(std::vector<float>(mesh.positions.begin(), mesh.positions.begin() + 6),
            (std::vector<float>{20.0f, 0.0f, 0.0f, 22.0f, 0.0f, 0.0f}));
  // Float 12 is the x of vertex 4, the first of the second quad, which no frame moves.
  EXPECT_EQ(mesh.positions[12 + 0], 0.0f);
  // Quad (0,1,2), (0,2,3); the two-index face gives nothing.
  EXPECT_EQ(std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
            (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  // Two quads give 12 indices before the triangle, and their eight vertices shift its 0, 1, 2 to
  // 8, 9, 10.
  EXPECT_EQ(std::vector<uint32_t>(mesh.indices.begin() + 12, mesh.indices.end()), (std::vector<uint32_t>{8, 9, 10}));
  // Both quad triangles take material 1, each mesh's numbers after the last's.
  EXPECT_EQ(mesh.attributes, (std::vector<uint32_t>{1, 1, 3, 3, 4}));
  EXPECT_FALSE(mesh.hasNormals || mesh.hasTextureCoords || mesh.hasColors);
}

TEST(XMesh, AVertexWithTwoNormalsBecomesTwoVertices) {
  xf::XDocument doc;
  std::string error;
  // The first face uses normal 0 at all its corners and the second normal 1. A vertex is one pair
  // of position and normal, so positions 0 and 2, shared by both faces, are each needed twice.
  ASSERT_TRUE(Read(Bytes(R"(xof 0302txt 0032
Mesh {
  4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;0.0;1.0;;
  2; 3;0,1,2;, 3;0,2,3;;
  MeshNormals { 2; 0.0;0.0;2.0;, 1.0;0.0;0.0;; 2; 3;0,0,0;, 3;1,1,1;; }
}
)"),
                   &doc, &error))
      << error;
  xf::XMeshData mesh;
  ASSERT_TRUE(xf::ReadXMeshData(doc, &mesh, &error)) << error;
  ASSERT_TRUE(mesh.hasNormals);
  // Vertices 0 and 2 are used with both normals.
  EXPECT_EQ(mesh.VertexCount(), 6u);
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // The file gives this normal as (0, 0, 2); reading scales it to unit length.
  EXPECT_EQ(std::vector<float>(mesh.normals.begin(), mesh.normals.begin() + 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(std::vector<float>(mesh.normals.begin() + 9, mesh.normals.begin() + 12), (std::vector<float>{1, 0, 0}));
}

TEST(XMesh, WrittenTextReadsBackExactly) {
  xf::XMeshData mesh;
  mesh.hasNormals = mesh.hasTextureCoords = mesh.hasColors = true;
  // Values such as 0.1f and 1/3 have no short exact decimal form, so they come back equal only if
  // enough digits are written.
  mesh.positions = {0.1f, -2.0f, 3e7f, 1.0f, 1.0f / 3.0f, 0.0f, -0.0f, 5.5f, 1e-8f};
  // Already unit length, since reading normalises and would change any other vector. Each vertex
  // also keeps one normal in both triangles, so none is split and the index list can match
  // exactly.
  mesh.normals = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  mesh.textureCoords = {0.0f, 1.0f, 0.25f, 0.75f, 1.0f, 0.0f};
  mesh.colors = {0xFFFF8000u, 0x80000000u, 0x00123456u};
  mesh.indices = {0, 1, 2, 2, 1, 0};
  mesh.attributes = {0, 0};
  const std::string text = xf::WriteXMeshText(mesh);
  for (const auto& bytes : {Bytes(text), testsupport::XCompress(Bytes(text))}) {
    xf::XDocument doc;
    std::string error;
    ASSERT_TRUE(Read(bytes, &doc, &error)) << error << "\n" << text;
    xf::XMeshData back;
    ASSERT_TRUE(xf::ReadXMeshData(doc, &back, &error)) << error;
    EXPECT_EQ(back.positions, mesh.positions);
    EXPECT_EQ(back.normals, mesh.normals);
    EXPECT_EQ(back.textureCoords, mesh.textureCoords);
    EXPECT_EQ(back.colors, mesh.colors);
    EXPECT_EQ(back.indices, mesh.indices);
    EXPECT_EQ(back.attributes, mesh.attributes);
  }
}

TEST(XMesh, MeshesThatDoNotHoldTogetherAreRefused) {
  static const struct {
    const char* text;
    const char* reason;
  } kCases[] = {
      {"xof 0302txt 0032\nFrame { }", "no mesh"},
      {"xof 0302txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,3;; }", "names vertex 3 of 3"},
      {"xof 0302txt 0032\nMesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;;\n"
       " MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,1;; } }",
       "names vertex 1 of 1"},
  };
  for (const auto& c : kCases) {
    xf::XDocument doc;
    std::string error;
    // The document itself must read without error. Index ranges are checked only when the mesh is
    // built, so the refusal belongs to ReadXMeshData.
    ASSERT_TRUE(Read(Bytes(c.text), &doc, &error)) << error;
    xf::XMeshData mesh;
    EXPECT_FALSE(xf::ReadXMeshData(doc, &mesh, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
  }
}
