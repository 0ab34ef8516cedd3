// The X converter's mesh reader: one Mesh data object with its children
// (normals, texture coordinates, extra texture sets, vertex colours,
// materials with their textures, skin weights, vertex declarations) into the
// MeshData of a frame, and the later regrouping of a finished mesh's
// triangles by material.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/vertex_layout.h"
#include "engine/model/x_converter_guids.h"
#include "engine/model/x_converter_internal.h"
#include "platform/gfxutil/mesh.h"
#include "platform/os/trace.h"

namespace engine::model {

using platform::xfile::XChild;
using platform::xfile::XDataObject;
using platform::xfile::XDataReader;
using namespace platform::gfx;

// Gives the next Mesh empty tables. A Mesh without normals, colours or skin weights has no child
// that would overwrite the old ones, so anything left here would end up in its MeshData. The walk
// and element counters are not touched, because they run over the whole conversion.
void ClearXMeshWork() {
  XConverterState& s = XConverter();
  s.vertices.clear();
  s.indices.clear();
  s.triangleFaces.clear();
  s.normals.clear();
  s.normalIndices.clear();
  s.colors.clear();
  s.faceMaterials.clear();
  s.maxWeightsPerVertex = s.maxWeightsPerFace = 0;
  s.boneCount = 0;
  s.textureSetMode = 0;
  s.skins.clear();
  s.materials.clear();
}

// Appends to the lists it is given and does not clear them. A face of five indices 7 8 9 10 11
// gives the triangles 7 8 9, 7 9 10 and 7 10 11, all with the same face number.
bool TriangulateXFaces(XDataReader& r, std::vector<uint32_t>* indices, std::vector<uint32_t>* faces) {
  uint32_t faceCount;
  if (!r.Dword(&faceCount)) return false;
  uint32_t face[3];
  for (uint32_t f = 0; f < faceCount; ++f) {
    uint32_t n;
    // With n checked against the bytes left, the reads of this face below cannot run out, and a
    // huge n is refused before the loop starts.
    if (!r.Dword(&n) || n > r.Remaining() / 4) return false;
    if (n < 3) {
      // The indices of a face too small to draw still have to be passed over, or the next face's
      // count would be read from the middle of this one.
      r.Skip(size_t{n} * 4);
      continue;
    }
    r.Dwords(face, 2);
    for (uint32_t k = 2; k < n; ++k) {
      r.Dword(&face[2]);
      indices->insert(indices->end(), {face[0], face[1], face[2]});
      // The file's face number, so that the material list (one entry per
      // face of the file) still lines up after a face too small to draw.
      if (faces != nullptr) faces->push_back(f);
      // The last corner becomes the second corner of the next triangle, while face[0] stays the
      // hub of the fan.
      face[1] = face[2];
    }
  }
  return !r.failed;
}

namespace {

const char* const kTrace = "X converter: ";

// Traces the reason with the mesh's name and returns false, so that a reader can refuse and leave
// in one statement.
bool Refuse(const XDataObject& object, const char* what) {
  platform::os::Trace(platform::os::TraceArea::kEngine,
                      std::string(kTrace) + "mesh '" + XObjectName(object) + "': " + what);
  return false;
}

// Fills the vertex positions and triangle corners. It has to run before the child readers, which
// take the number of vertices from the table sized here.
bool ReadXMeshGeometry(const XDataObject& mesh) {
  XConverterState& s = XConverter();
  XDataReader r(mesh);
  uint32_t count;
  // A position takes 12 bytes. Dividing the bytes left, instead of multiplying the count, keeps a
  // huge count from overflowing the test, and the resize stays in proportion to the data.
  if (!r.Dword(&count) || count > r.Remaining() / 12) return Refuse(mesh, "vertices past the data");
  s.vertices.resize(count);
  for (XWorkVertex& v : s.vertices) r.Floats(v.position, 3);
  if (!TriangulateXFaces(r, &s.indices, &s.triangleFaces)) return Refuse(mesh, "faces past the data");
  // ApplyXMeshNormals and UnindexXMesh use these indices on the vertex table without testing them
  // again, so every index has to be proved in range here.
  for (uint32_t index : s.indices) {
    if (index >= count) return Refuse(mesh, "a face names a vertex the mesh does not have");
  }
  // The sum runs on over all meshes of the conversion. Corners are counted after triangulation:
  // one four-sided face on four vertices adds 4 + 6 = 10.
  s.meshElements += static_cast<int64_t>(s.vertices.size() + s.indices.size());
  if (s.meshElements > s.meshElementBudget) return Refuse(mesh, "more vertices and faces than a model may hold");
  return true;
}

// Only stores the normals and their faces; ApplyXMeshNormals puts them on the vertices once all
// children are read. Normal indices are not tested here, since that step passes over those out of
// range.
bool ReadXMeshNormals(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  uint32_t count;
  if (!r.Dword(&count) || count > r.Remaining() / 12) return false;
  s.normals.resize(size_t{count} * 3);
  r.Floats(s.normals.data(), s.normals.size());
  // TriangulateXFaces appends, so a second normals child would otherwise add its faces to those of
  // the first.
  s.normalIndices.clear();
  return TriangulateXFaces(r, &s.normalIndices, nullptr);
}

// Fills the first texture set, one pair of floats (8 bytes) per vertex. Pairs beyond the last
// vertex are ignored, and vertices beyond the last pair keep the coordinates they have.
bool ReadXTextureCoords(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  uint32_t count;
  if (!r.Dword(&count) || count > r.Remaining() / 8) return false;
  const size_t n = std::min<size_t>(count, s.vertices.size());
  for (size_t v = 0; v < n; ++v) r.Floats(s.vertices[v].texture[0], 2);
  return true;
}

// Fills the texture sets after the first and sets textureSetMode, from which XMeshFvf later picks
// the vertex format and FillXMeshVertices the number of sets to write.
bool ReadXFVFData(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  uint32_t fvf, count;
  if (!r.Dword(&fvf) || !r.Dword(&count) || count > r.Remaining() / 4) return false;
  s.textureSetMode = fvf == 770 ? 2 : 1;
  const uint32_t perVertex = fvf == 770 ? 4 : 2;
  // The count is in DWORDs, not vertices: 40 DWORDs at four per vertex cover 10 vertices. A
  // remainder that does not fill a vertex is left unread.
  const size_t n = std::min<size_t>(count / perVertex, s.vertices.size());
  for (size_t v = 0; v < n; ++v) {
    float values[4];
    r.Floats(values, perVertex);
    if (fvf == 258) {
      std::copy(values, values + 2, s.vertices[v].texture[1]);
    } else if (fvf == 770) {
      std::copy(values, values + 2, s.vertices[v].texture[1]);
      std::copy(values + 2, values + 4, s.vertices[v].texture[2]);
    }
  }
  return true;
}

// Each record takes 20 bytes, a vertex index and four floats. The index is kept as read, and
// FillXMeshVertices passes over those the mesh does not have. The list replaces colours an earlier
// child gave.
bool ReadXVertexColors(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  uint32_t count;
  if (!r.Dword(&count) || count > r.Remaining() / 20) return false;
  s.colors.assign(count, {});
  for (XVertexColorRecord& c : s.colors) {
    r.Dword(&c.vertex);
    r.Float(&c.red);
    r.Float(&c.green);
    r.Float(&c.blue);
    r.Float(&c.alpha);
  }
  return true;
}

// Appends one material, read in the order of the file: face colour, power, specular, emissive. Its
// place in the table is the number the face list names it by.
bool ReadXMaterial(const XDataObject& object) {
  XDataReader r(object);
  XMaterialRecord m;
  if (!r.Floats(m.faceColor, 4) || !r.Float(&m.power) || !r.Floats(m.specular, 3) || !r.Floats(m.emissive, 3))
    return false;
  // The texture, when the Material's first child names one.
  if (!object.children.empty()) {
    // The child may be a reference to an object elsewhere in the document, so it is resolved first
    // and can come back null.
    const XDataObject* first = platform::xfile::ChildObject(*XConverter().document, object.children.front());
    if (first != nullptr && XTemplateOf(*first) == XTemplate::kTextureFilename) {
      XDataReader tr(*first);
      // A texture name that cannot be read costs the material its texture, not the mesh its
      // conversion.
      if (!tr.String(&m.textureName)) m.textureName.clear();
    }
  }
  XConverter().materials.push_back(std::move(m));
  return true;
}

// Reads the material number of each face, then the Material children. The material count in the
// data is read only to get past it: BuildXMeshMaterials goes by the number of materials really
// read.
bool ReadXMaterialList(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  uint32_t materialCount, count;
  if (!r.Dword(&materialCount) || !r.Dword(&count) || count > r.Remaining() / 4) return false;
  s.faceMaterials.resize(count);
  r.Dwords(s.faceMaterials.data(), count);
  for (const XChild& child : object.children) {
    const XDataObject* material = platform::xfile::ChildObject(*s.document, child);
    if (material == nullptr || XTemplateOf(*material) != XTemplate::kMaterial) continue;
    if (!ReadXMaterial(*material)) return false;
  }
  return true;
}

// The header comes in two widths, told apart by the size of the data: exactly 12 bytes are three
// DWORDs, anything else is read as three WORDs.
bool ReadXSkinMeshHeader(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  if (object.data.size() == 12) {
    uint32_t v[3];
    r.Dwords(v, 3);
    // The state keeps this limit in 16 bits, so only the low half of the DWORD survives.
    s.maxWeightsPerVertex = static_cast<uint16_t>(v[0]);
    s.maxWeightsPerFace = static_cast<uint16_t>(v[1]);
    s.boneCount = v[2];
    return true;
  }
  uint16_t bones;
  if (!r.Word(&s.maxWeightsPerVertex) || !r.Word(&s.maxWeightsPerFace) || !r.Word(&bones)) return false;
  s.boneCount = bones;
  return true;
}

// Appends one bone's record: frame name, all vertex indices, all weights, then the offset matrix.
// Records stay in file order, which becomes the order of the mesh's bones.
bool ReadXSkinWeights(const XDataObject& object) {
  XDataReader r(object);
  XSkinWeightsRecord skin;
  uint32_t count;
  // An influence takes 8 bytes, four for its index and four for its weight. The matrix is not part
  // of this test, so its own read below is checked separately.
  if (!r.String(&skin.frameName) || !r.Dword(&count) || count > r.Remaining() / 8) return false;
  skin.vertexIndices.resize(count);
  skin.weights.resize(count);
  r.Dwords(skin.vertexIndices.data(), count);
  r.Floats(skin.weights.data(), count);
  if (!r.Floats(reinterpret_cast<float*>(&skin.offsetMatrix), 16)) return false;
  XConverter().skins.push_back(std::move(skin));
  return true;
}

// The DWORDs an element of the type takes in the data; types of no known
// size take the number the element's use gives.
uint32_t DeclElementDwords(uint32_t type, uint32_t fallback) {
  // A type above 0xFF must not reach the cast: 0x102 would be cut to 2 and pass for another type.
  const uint32_t bytes = type <= 0xFF ? platform::gfxutil::DeclTypeSize(static_cast<uint8_t>(type)) : 0;
  // Rounds up to whole DWORDs, the unit ReadXDeclData counts in: a type of 12 bytes takes 3.
  return bytes > 0 ? (bytes + 3) / 4 : fallback;
}

// FLOAT1 to FLOAT4 are the first four declaration types, numbered from zero, so one comparison
// covers them.
bool IsFloatType(uint32_t type) { return type <= D3DDECLTYPE_FLOAT4; }

// Reads the vertex elements, then the DWORDs holding them vertex by vertex. One position runs
// through the data: with a FLOAT3 position, a FLOAT3 normal and a FLOAT2 texture coordinate a
// vertex takes 8 DWORDs, and vertex 2 starts at 16. Values go straight into the work vertices.
bool ReadXDeclData(const XDataObject& object) {
  XConverterState& s = XConverter();
  XDataReader r(object);
  uint32_t elementCount;
  if (!r.Dword(&elementCount) || elementCount > 65 || elementCount > r.Remaining() / 16) return false;
  // The four fields are filled by one read starting at type, so their order has to be that of the
  // file and nothing may be put between them.
  struct Element {
    uint32_t type, method, usage, usageIndex;
  };
  std::vector<Element> elements(elementCount);
  for (Element& e : elements) r.Dwords(&e.type, 4);
  uint32_t count;
  if (!r.Dword(&count) || count > r.Remaining() / 4) return false;
  std::vector<uint32_t> data(count);
  r.Dwords(data.data(), count);
  bool colors = false;
  for (const Element& e : elements) colors = colors || e.usage == D3DDECLUSAGE_COLOR;
  // The COLOR case below writes s.colors[v] directly, so there has to be one record per vertex
  // before the loop. These records replace colours an earlier child gave.
  if (colors) {
    s.colors.assign(s.vertices.size(), {});
    for (size_t v = 0; v < s.colors.size(); ++v) s.colors[v].vertex = static_cast<uint32_t>(v);
  }
  size_t at = 0;
  // Copies the bits out of the DWORD, as reading it through a float pointer would break the
  // aliasing rules.
  auto floatAt = [&](size_t k) {
    float f;
    std::memcpy(&f, &data[k], 4);
    return f;
  };
  for (size_t v = 0; v < s.vertices.size(); ++v) {
    XWorkVertex& vertex = s.vertices[v];
    for (const Element& e : elements) {
      uint32_t use = 0;
      float* target = nullptr;
      uint32_t stored = 0;
      switch (e.usage) {
        case D3DDECLUSAGE_POSITION:
          use = DeclElementDwords(e.type, 3);
          target = vertex.position;
          stored = IsFloatType(e.type) ? std::min(use, 3u) : 0;
          break;
        case D3DDECLUSAGE_NORMAL:
          use = DeclElementDwords(e.type, 3);
          target = vertex.normal;
          stored = IsFloatType(e.type) ? std::min(use, 3u) : 0;
          break;
        case D3DDECLUSAGE_TEXCOORD:
          use = DeclElementDwords(e.type, 0);
          target = vertex.texture[0];
          // Takes U and V from the first two floats. A type with fewer than two floats, or not
          // made of floats, is stepped over and stores nothing.
          stored = e.type >= D3DDECLTYPE_FLOAT2 && e.type <= D3DDECLTYPE_FLOAT4 ? 2 : 0;
          break;
        // Elements the mesh has no place for still have to move the position on, or everything
        // after them would be read from the wrong DWORD.
        case D3DDECLUSAGE_PSIZE: use = DeclElementDwords(e.type, 1); break;
        case D3DDECLUSAGE_TANGENT:
        case D3DDECLUSAGE_BINORMAL:
        case D3DDECLUSAGE_POSITIONT: use = DeclElementDwords(e.type, 4); break;
        case D3DDECLUSAGE_COLOR:
          use = DeclElementDwords(e.type, 1);
          // A 0xAARRGGBB colour, kept as the four channels it stands for.
          if (at < data.size()) {
            // For example 0x80FF4000 gives alpha 128/255, red 1, green 64/255 and blue 0.
            // FillXMeshVertices turns the channels back into bytes.
            const uint32_t c = data[at];
            s.colors[v].alpha = static_cast<float>(c >> 24) / 255.0f;
            s.colors[v].red = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
            s.colors[v].green = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
            s.colors[v].blue = static_cast<float>(c & 0xFF) / 255.0f;
          }
          break;
        default: use = DeclElementDwords(e.type, 0); break;
      }
      // The data may end in the middle of an element, so each DWORD is tested before it is read.
      for (uint32_t k = 0; k < stored && at + k < data.size(); ++k) target[k] = floatAt(at + k);
      // Moves on by the size of the element, not by what was stored: a FLOAT4 position stores
      // three floats and takes four DWORDs.
      at += use;
    }
    if (at >= data.size()) break;  // what the data does not give stays zero
  }
  return true;
}

// Each triangle corner's vertex takes the normal of the same corner of the
// normal faces, when those faces match the mesh triangle for triangle.
void ApplyXMeshNormals() {
  XConverterState& s = XConverter();
  // With a different number of corners the two lists cannot be paired, and the vertices keep the
  // normals they have, such as those from a vertex declaration.
  if (s.normalIndices.size() == s.indices.size()) {
    const size_t normalCount = s.normals.size() / 3;
    for (size_t k = 0; k < s.indices.size(); ++k) {
      const uint32_t n = s.normalIndices[k];
      if (n >= normalCount) continue;
      // A vertex has one normal, so where its corners disagree the last corner wins: with a vertex
      // at corners 2 and 5, the normal of corner 5 stays.
      std::copy(&s.normals[size_t{n} * 3], &s.normals[size_t{n} * 3] + 3, s.vertices[s.indices[k]].normal);
    }
  }
  s.normals.clear();
  s.normalIndices.clear();
}

// The three base values differ in their number of texture sets: three, two and one. The diffuse
// bit depends on the colour table, so this has to be called before FillXMeshVertices empties it.
uint32_t XMeshFvf() {
  const XConverterState& s = XConverter();
  uint32_t fvf = s.textureSetMode == 2 ? 0x312u : s.textureSetMode == 1 ? 0x212u : 0x112u;
  if (!s.colors.empty()) fvf |= D3DFVF_DIFFUSE;
  return fvf;
}

void ColorToMaterial(const float* rgb, float alpha, ColorValue* c) { *c = {rgb[0], rgb[1], rgb[2], alpha}; }

// Gives the mesh one stage and one material per X material, and each triangle its material number
// when the mesh has a face list. A failure leaves the arrays made so far on the mesh.
bool BuildXMeshMaterials(MeshData* mesh) {
  const XConverterState& s = XConverter();
  // At least one, so that stages[0] exists even for a mesh without materials.
  const int32_t materialCount = s.materials.empty() ? 1 : static_cast<int32_t>(s.materials.size());
  const size_t triangles = s.indices.size() / 3;
  if (!s.faceMaterials.empty()) {
    mesh->triangleMaterials = new (std::nothrow) int32_t[triangles > 0 ? triangles : 1]();
    if (mesh->triangleMaterials == nullptr) return false;
    for (size_t t = 0; t < triangles; ++t) {
      // A list shorter than the faces lends its last entry to the rest: with a single entry, all
      // triangles take that material. triangleFaces leads back from the triangle to its face in
      // the file.
      const size_t face = std::min<size_t>(s.triangleFaces[t], s.faceMaterials.size() - 1);
      const uint32_t number = s.faceMaterials[face];
      // A material the mesh does not have is no material: its triangles
      // are left out of the groups.
      mesh->triangleMaterials[t] = number < static_cast<uint32_t>(materialCount) ? static_cast<int32_t>(number) : -1;
    }
  }
  mesh->stages = new (std::nothrow) TextureStageData[materialCount];
  mesh->stageMaterials = new (std::nothrow) StageMaterial[materialCount]();
  if (mesh->stages == nullptr || mesh->stageMaterials == nullptr) return false;
  // Set only once both arrays exist, so that the count does not speak for an array that is
  // missing.
  mesh->stageCount = materialCount;
  if (s.materials.empty()) {
    mesh->material = Material{};
  } else {
    for (int32_t i = 0; i < materialCount; ++i) {
      const XMaterialRecord& m = s.materials[static_cast<size_t>(i)];
      CopyName(mesh->stages[i].fileName, m.textureName.c_str());
      Material& out = mesh->stageMaterials[i].material;
      ColorToMaterial(m.faceColor, m.faceColor[3], &out.diffuse);
      // The X material read here has no ambient colour, so the diffuse one stands in, alpha
      // included.
      out.ambient = out.diffuse;
      ColorToMaterial(m.specular, 1.0f, &out.specular);
      ColorToMaterial(m.emissive, 1.0f, &out.emissive);
      out.power = m.power;
    }
    mesh->material = mesh->stageMaterials[0].material;
  }
  mesh->materialOn = 1;
  return true;
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 128. The negated comparison also sends
// NaN to 0, which a plain c <= 0 would let through to the cast.
uint8_t ColorByte(float c) {
  if (c >= 1.0f) return 255;
  if (!(c > 0.0f)) return 0;
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Vertices into the mesh's layout; colour records over the white default.
void FillXMeshVertices(MeshData* mesh) {
  XConverterState& s = XConverter();
  VertexLayoutData layout;
  GetMeshVertexLayout(mesh, &layout);
  // Layout entries count in floats from the start of the vertex, so they are added to a float
  // pointer without scaling.
  const int32_t* e = layout.entry;
  const bool diffuse = (mesh->fvf & D3DFVF_DIFFUSE) != 0;
  const int sets = s.textureSetMode + 1;
  for (size_t v = 0; v < s.vertices.size(); ++v) {
    const XWorkVertex& w = s.vertices[v];
    float* out = VertexFloat(mesh->vertices, mesh->vertexSize, static_cast<int32_t>(v), 0);
    std::copy(w.position, w.position + 3, out + e[kLayoutPositionX]);
    std::copy(w.normal, w.normal + 3, out + e[kLayoutNormalX]);
    for (int t = 0; t < sets; ++t) {
      out[e[kLayoutU + t]] = w.texture[t][0];
      out[e[kLayoutV + t]] = w.texture[t][1];
    }
    if (diffuse) {
      // The colour list need not name every vertex, so each one starts out opaque white.
      const uint32_t white = 0xFFFFFFFFu;
      std::memcpy(out + e[kLayoutDiffuse], &white, 4);
    }
  }
  if (!s.colors.empty() && diffuse) {
    for (const XVertexColorRecord& c : s.colors) {
      if (c.vertex >= s.vertices.size()) continue;  // a vertex the mesh does not have
      // Packs the bytes as 0xAARRGGBB: alpha 1, red 0.5 and no green or blue give 0xFF800000. When
      // two records name the same vertex, the later one stays.
      const uint32_t value = static_cast<uint32_t>(ColorByte(c.alpha)) << 24 |
                             static_cast<uint32_t>(ColorByte(c.red)) << 16 |
                             static_cast<uint32_t>(ColorByte(c.green)) << 8 | ColorByte(c.blue);
      std::memcpy(VertexFloat(mesh->vertices, mesh->vertexSize, static_cast<int32_t>(c.vertex), e[kLayoutDiffuse]),
                  &value, 4);
    }
    // Vertex colours switch the material off. BuildXMeshMaterials sets this to 1, so it has to run
    // before this function.
    mesh->materialOn = 0;
  }
  s.colors.clear();
}

// Bones from the skin records: the header's count, but no more than the
// records read. Influences on vertices the mesh does not have are dropped.
bool BuildXMeshBones(MeshData* mesh) {
  const XConverterState& s = XConverter();
  // A header of 5 bones with 3 records gives 3 bones. Without a header the count is 0 and the skin
  // records are left unused.
  const size_t count = std::min<size_t>(s.boneCount, s.skins.size());
  if (count == 0) return true;
  mesh->bones = new (std::nothrow) BoneData[count];
  if (mesh->bones == nullptr) return false;
  mesh->boneCount = static_cast<int32_t>(count);
  for (size_t i = 0; i < count; ++i) {
    const XSkinWeightsRecord& skin = s.skins[i];
    BoneData& bone = mesh->bones[i];
    CopyName(bone.boneName, skin.frameName.c_str());
    bone.offsetMatrix = skin.offsetMatrix;
    size_t kept = 0;
    // Counts the influences to keep first, so that both arrays get their exact size.
    for (uint32_t index : skin.vertexIndices) kept += index < s.vertices.size();
    // A bone without usable influences keeps its place, name and matrix but gets no arrays.
    if (kept == 0) continue;
    bone.vertexIndices = new (std::nothrow) int32_t[kept];
    bone.weights = new (std::nothrow) float[kept];
    if (bone.vertexIndices == nullptr || bone.weights == nullptr) return false;
    for (size_t k = 0; k < skin.vertexIndices.size(); ++k) {
      if (skin.vertexIndices[k] >= s.vertices.size()) continue;
      // influenceCount is also the write position, which keeps index and weight of an influence in
      // the same slot of both arrays.
      bone.vertexIndices[bone.influenceCount] = static_cast<int32_t>(skin.vertexIndices[k]);
      bone.weights[bone.influenceCount] = skin.weights[k];
      ++bone.influenceCount;
    }
  }
  return true;
}

// A bone's influences on the unindexed vertices: each influence on a vertex
// becomes one on every corner made from it.
bool RemapBoneToCorners(BoneData& bone, const std::vector<uint32_t>& firstCorner,
                        const std::vector<uint32_t>& cornersByVertex) {
  if (bone.vertexIndices == nullptr || bone.weights == nullptr || bone.influenceCount <= 0) return true;
  // firstCorner has one entry more than there are vertices, so that v + 1 is valid for the last
  // vertex too. Vertex v owns the entries from firstCorner[v] up to firstCorner[v + 1].
  const size_t vertices = firstCorner.size() - 1;
  size_t count = 0;
  for (int32_t i = 0; i < bone.influenceCount; ++i) {
    // A negative index turns into a huge number here and so fails the same range test.
    const auto v = static_cast<size_t>(bone.vertexIndices[i]);
    if (v < vertices) count += firstCorner[v + 1] - firstCorner[v];
  }
  if (count > static_cast<size_t>(INT32_MAX)) return false;
  auto* indices = new (std::nothrow) int32_t[count > 0 ? count : 1];
  auto* weights = new (std::nothrow) float[count > 0 ? count : 1];
  if (indices == nullptr || weights == nullptr) {
    delete[] indices;
    delete[] weights;
    return false;
  }
  size_t out = 0;
  for (int32_t i = 0; i < bone.influenceCount; ++i) {
    const auto v = static_cast<size_t>(bone.vertexIndices[i]);
    if (v >= vertices) continue;
    // An influence of 0.5 on a vertex used at corners 3, 8 and 9 becomes three influences of 0.5,
    // one on each of them.
    for (uint32_t c = firstCorner[v]; c < firstCorner[v + 1]; ++c) {
      indices[out] = static_cast<int32_t>(cornersByVertex[c]);
      weights[out++] = bone.weights[i];
    }
  }
  // The old arrays go only after they have been read for the last time; a failure above leaves the
  // bone as it was.
  delete[] bone.vertexIndices;
  delete[] bone.weights;
  bone.vertexIndices = indices;
  bone.weights = weights;
  bone.influenceCount = static_cast<int32_t>(count);
  return true;
}

// Meshes whose vertices or indices do not fit 16-bit indices are drawn
// unindexed: one vertex per triangle corner, and every corner follows the
// bones of the vertex it was made from.
bool UnindexXMesh(MeshData* mesh) {
  const XConverterState& s = XConverter();
  const size_t size = static_cast<size_t>(mesh->vertexSize);
  const size_t corners = s.indices.size();
  uint8_t* vertices = new (std::nothrow) uint8_t[corners > 0 ? corners * size : 1]();
  if (vertices == nullptr) return false;
  // The corners of each vertex, grouped by vertex (counting sort).
  std::vector<uint32_t> firstCorner(s.vertices.size() + 1, 0);
  std::vector<uint32_t> cornersByVertex(corners);
  // Counts are kept one place up, so that the running sum below turns them into starts. The
  // indices 0 1 2 0 2 3 give the starts 0 2 3 5 and the end 6, and the corners grouped as 0 3, 1,
  // 2 4, 5.
  for (size_t k = 0; k < corners; ++k) ++firstCorner[size_t{s.indices[k]} + 1];
  for (size_t v = 1; v < firstCorner.size(); ++v) firstCorner[v] += firstCorner[v - 1];
  // The next free place of each vertex moves during the fill. It is a copy, because
  // RemapBoneToCorners needs the starts unchanged.
  std::vector<uint32_t> placed(firstCorner.begin(), firstCorner.end() - 1);
  for (size_t k = 0; k < corners; ++k) {
    // Corner k becomes vertex k, so triangles keep their order and the per-triangle materials
    // still fit.
    std::memcpy(vertices + k * size, mesh->vertices + size_t{s.indices[k]} * size, size);
    cornersByVertex[placed[s.indices[k]]++] = static_cast<uint32_t>(k);
  }
  delete[] mesh->vertices;
  mesh->vertices = vertices;
  mesh->vertexCount = mesh->drawVertexCount = static_cast<int32_t>(corners);
  mesh->indexCount = 0;
  for (int32_t b = 0; b < mesh->boneCount; ++b)
    if (!RemapBoneToCorners(mesh->bones[b], firstCorner, cornersByVertex)) return false;
  return true;
}

}  // namespace

// Reads one Mesh into the work tables, then builds frame->mesh from them. The order of the
// building steps counts: colours may switch off the material set before them, and unindexing needs
// finished vertices and bones.
bool ReadXMesh(const XDataObject& object, FrameData* frame) {
  XConverterState& s = XConverter();
  if (s.device == nullptr) return false;
  ClearXMeshWork();
  if (!ReadXMeshGeometry(object)) return false;
  // Children are taken in file order, so where two of them fill the same values, the later one
  // stays.
  for (const XChild& child : object.children) {
    const XDataObject* c = platform::xfile::ChildObject(*s.document, child);
    if (c == nullptr) continue;
    bool read = true;
    switch (XTemplateOf(*c)) {
      case XTemplate::kMeshNormals: read = ReadXMeshNormals(*c); break;
      case XTemplate::kMeshTextureCoords: read = ReadXTextureCoords(*c); break;
      case XTemplate::kFVFData: read = ReadXFVFData(*c); break;
      case XTemplate::kMeshVertexColors: read = ReadXVertexColors(*c); break;
      case XTemplate::kMeshMaterialList: read = ReadXMaterialList(*c); break;
      case XTemplate::kXSkinMeshHeader: read = ReadXSkinMeshHeader(*c); break;
      case XTemplate::kSkinWeights: read = ReadXSkinWeights(*c); break;
      case XTemplate::kDeclData: read = ReadXDeclData(*c); break;
      default: break;
    }
    if (!read) return Refuse(object, ("its " + c->templateName + " cannot be read").c_str());
  }
  // Runs after the loop because the normals child may come before a vertex declaration; its
  // normals replace the declaration's in either order.
  ApplyXMeshNormals();

  MeshData* mesh = new (std::nothrow) MeshData;
  if (mesh == nullptr) return false;
  // The frame holds the mesh from here on, so each early return below leaves the unfinished mesh
  // with the frame instead of losing it.
  frame->mesh = mesh;
  const int32_t vertexCount = static_cast<int32_t>(s.vertices.size());
  const int32_t indexCount = static_cast<int32_t>(s.indices.size());
  const bool indexed = vertexCount <= 65535 && indexCount <= kMaxIndexCount;
  if (!SetupMeshData(mesh, XMeshFvf(), vertexCount, 0)) return false;
  mesh->primitiveType = 4;
  mesh->drawVertexCount = vertexCount;
  mesh->drawPrimitiveCount = indexCount / 3;
  if (!BuildXMeshMaterials(mesh)) return false;
  FillXMeshVertices(mesh);
  if (!BuildXMeshBones(mesh)) return false;
  if (indexed && indexCount > 0) {
    mesh->indices = new (std::nothrow) uint16_t[static_cast<size_t>(indexCount)];
    if (mesh->indices == nullptr) return false;
    // Nothing is cut off: each index is below the vertex count, which is at most 65535 on this
    // path.
    for (int32_t k = 0; k < indexCount; ++k) mesh->indices[k] = static_cast<uint16_t>(s.indices[k]);
    mesh->indexCount = indexCount;
  } else if (!indexed && !UnindexXMesh(mesh)) {
    return false;
  }
  s.materials.clear();
  return true;
}

// Sorts the triangles of a finished mesh by material, so that each material is one run of indices.
// Meshes with one texture throughout are cut down to one stage instead, and unindexed meshes stay
// as they are.
void GroupXMeshTriangles(FrameData* frame) {
  MeshData* mesh = frame->mesh;
  if (mesh == nullptr) return;
  const int32_t stages = mesh->stageCount;
  bool differ = false;
  for (int32_t i = 1; i < stages && !differ; ++i)
    differ = std::strcmp(mesh->stages[i].fileName, mesh->stages[0].fileName) != 0;
  // Several materials that all lack a texture are still grouped, since their colours may differ.
  const bool allEmpty = !differ && stages > 0 && mesh->stages[0].fileName[0] == '\0';
  if (stages <= 1 || (!differ && !allEmpty)) {
    // One texture for the whole mesh: one stage, no groups.
    if (stages > 1) {
      // When this cannot be allocated, the stages stay as they were, which only means more stages
      // with the same name.
      TextureStageData* one = new (std::nothrow) TextureStageData[1];
      if (one != nullptr) {
        CopyName(one->fileName, mesh->stages[0].fileName);
        delete[] mesh->stages;
        mesh->stages = one;
        mesh->stageCount = 1;
      }
    }
    delete[] mesh->stageMaterials;
    mesh->stageMaterials = nullptr;
    return;
  }
  // Meshes that UnindexXMesh rebuilt have no indices and leave here, with their stages and stage
  // materials in place.
  if (mesh->indices == nullptr || mesh->indexCount <= 0) return;
  const int32_t triangles = mesh->indexCount / 3;
  // All three arrays are made before the mesh is changed, so a failed allocation leaves it as it
  // was.
  MaterialGroupData* groups = new (std::nothrow) MaterialGroupData[stages]();
  uint16_t* indices = new (std::nothrow) uint16_t[static_cast<size_t>(mesh->indexCount)];
  int32_t* materials = new (std::nothrow) int32_t[static_cast<size_t>(triangles > 0 ? triangles : 1)]();
  if (groups == nullptr || indices == nullptr || materials == nullptr) {
    delete[] groups;
    delete[] indices;
    delete[] materials;
    return;
  }
  int32_t at = 0;
  // One pass over the triangles per material keeps their file order within a group. Triangle
  // materials 1 0 1 0 0 give group 0 the triangles 1, 3, 4 from index 0 (9 indices), and group 1
  // the triangles 0, 2 from index 9 (6 indices).
  for (int32_t j = 0; j < stages; ++j) {
    MaterialGroupData& g = groups[j];
    g.groupStartIndex = at;
    for (int32_t t = 0; t < triangles; ++t) {
      // Without a face list the mesh has no per-triangle numbers, and all triangles belong to
      // material 0.
      const int32_t material = mesh->triangleMaterials ? mesh->triangleMaterials[t] : 0;
      if (material != j) continue;
      std::copy(mesh->indices + 3 * t, mesh->indices + 3 * t + 3, indices + at);
      materials[at / 3] = j;
      at += 3;
      ++g.groupPrimitiveCount;
    }
    CopyName(g.groupName, mesh->stages[j].fileName);
    g.groupMaterial = mesh->stageMaterials[j].material;
    g.groupIndexCount = 3 * g.groupPrimitiveCount;
  }
  delete[] mesh->indices;
  mesh->indices = indices;
  delete[] mesh->triangleMaterials;
  mesh->triangleMaterials = materials;
  // Triangles of a material the mesh does not have belong to no group.
  mesh->indexCount = at;
  mesh->drawPrimitiveCount = at / 3;
  delete[] mesh->materialGroups;
  mesh->materialGroups = groups;
  mesh->materialGroupCount = stages;
  mesh->materialGroupsOn = 1;
}

}  // namespace engine::model
