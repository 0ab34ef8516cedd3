/*
 * Turns the meshes of a parsed X document into one indexed triangle mesh, and writes such a mesh
 * back as X text. Reading goes down from the top-level objects through nested frames, multiplying
 * their transforms on the way, and bakes the result into the positions and normals of each mesh
 * found. The meshes are gathered under a common size limit and then joined, with indices and
 * material numbers shifted so that they don't collide. Writing needs no document: it puts out the
 * arrays with the separators the text form expects.
 */
#include "platform/xfile/xmesh.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace platform::xfile {
namespace {

// Walks through frames and references are bounded by the reader (depth and
// fan-out), so this recursion is too.
using Matrix = float[16];

// Gives the GUID of a standard template, from a table filled on the first call. Objects are told
// apart by this GUID and not by the template name the file used. A name outside the standard set
// gives a default Guid, so a misspelt name shows up only as objects that are not recognised.
const Guid& TypeGuid(const char* name) {
  static const std::vector<std::pair<std::string, Guid>> kTypes = [] {
    std::vector<std::pair<std::string, Guid>> types;
    for (const Template& t : StandardTemplates().templates) types.emplace_back(t.name, t.guid);
    return types;
  }();
  for (const auto& [n, g] : kTypes) {
    if (n == name) return g;
  }
  static const Guid kNone;
  return kNone;
}

// Row-vector order: the result applies a first, then b. The product is built in a local array, so
// out may be the same matrix as a or b.
void Multiply(const float* a, const float* b, float* out) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    }
  }
  std::memcpy(out, r, sizeof r);
}

uint8_t ColorByte(float c) {
  // Written as a negated test so that a NaN gives 0 along with the negatives; it would otherwise
  // reach the cast, which is undefined for it. In between, the value is rounded: 0.5 gives 127.5 +
  // 0.5 = 128.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Reads a face list (count, then per face n and n indices) into fan
// triangles; every index must lie below limit.
bool ReadFaces(XDataReader& r, uint32_t limit, std::vector<uint32_t>* corners, std::vector<uint32_t>* faceOfTriangle,
               std::string* error) {
  uint32_t faceCount;
  if (!r.Dword(&faceCount)) return false;
  std::vector<uint32_t> face;
  for (uint32_t f = 0; f < faceCount; ++f) {
    uint32_t n;
    // The count is checked against the bytes left before the resize, so a bad file can't ask for a
    // huge allocation. Failing here leaves the error empty, and the caller then supplies the text.
    if (!r.Dword(&n) || n > r.Remaining() / 4) return false;
    face.resize(n);
    r.Dwords(face.data(), n);
    for (uint32_t i : face) {
      if (i >= limit) {
        *error = "a face names vertex " + std::to_string(i) + " of " + std::to_string(limit);
        return false;
      }
    }
    // A face of n corners gives n - 2 triangles around its first corner: a quad 0 1 2 3 becomes 0
    // 1 2 and 0 2 3. Faces with fewer than three corners give none but still count in f, so
    // material numbers stay in step with the file.
    for (uint32_t k = 2; k < n; ++k) {
      corners->insert(corners->end(), {face[0], face[k - 1], face[k]});
      if (faceOfTriangle != nullptr) faceOfTriangle->push_back(f);
    }
  }
  return true;
}

bool ReadOneMesh(const XDocument& doc, const XDataObject& object, const float* matrix, XMeshData* out,
                 std::string* error) {
  XDataReader r(object);
  uint32_t vertexCount;
  std::vector<float> positions;
  std::vector<uint32_t> corners, faceOfTriangle;
  // Dividing the bytes left by the 12 of a position avoids the overflow that multiplying the count
  // could cause.
  if (!r.Dword(&vertexCount) || vertexCount > r.Remaining() / 12) {
    *error = "mesh '" + object.name + "' has more vertices than data";
    return false;
  }
  positions.resize(size_t{vertexCount} * 3);
  r.Floats(positions.data(), positions.size());
  if (!ReadFaces(r, vertexCount, &corners, &faceOfTriangle, error)) {
    if (error->empty()) *error = "mesh '" + object.name + "' has faces past its data";
    return false;
  }
  std::vector<float> normals, textureCoords;
  std::vector<uint32_t> normalCorners, colors, faceMaterials;
  bool hasTextureCoords = false, hasColors = false;
  for (const XChild& child : object.children) {
    const XDataObject* c = ChildObject(doc, child);
    if (c == nullptr || !c->dataReadable) continue;
    XDataReader cr(*c);
    uint32_t n;
    if (c->type == TypeGuid("MeshNormals")) {
      if (!cr.Dword(&n) || n > cr.Remaining() / 12) return (*error = "normals past their data", false);
      normals.resize(size_t{n} * 3);
      cr.Floats(normals.data(), normals.size());
      // A later MeshNormals child replaces an earlier one; without the clear, the corners of both
      // would add up.
      normalCorners.clear();
      if (!ReadFaces(cr, n, &normalCorners, nullptr, error)) {
        if (error->empty()) *error = "normal faces past their data";
        return false;
      }
    } else if (c->type == TypeGuid("MeshTextureCoords")) {
      if (!cr.Dword(&n) || n > cr.Remaining() / 8) return (*error = "texture coordinates past their data", false);
      // Sized by the mesh's vertices and not by the list: missing pairs stay 0, surplus ones are
      // ignored, and addVertex can index it with any position.
      textureCoords.assign(size_t{vertexCount} * 2, 0.0f);
      cr.Floats(textureCoords.data(), std::min<size_t>(n, vertexCount) * 2);
      hasTextureCoords = true;
    } else if (c->type == TypeGuid("MeshVertexColors")) {
      if (!cr.Dword(&n) || n > cr.Remaining() / 20) return (*error = "vertex colours past their data", false);
      // Vertices that no record names stay opaque white. Records for vertices outside the mesh are
      // dropped, and the last of several for one vertex wins.
      colors.assign(vertexCount, 0xFFFFFFFFu);
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t index;
        float rgba[4];
        cr.Dword(&index);
        cr.Floats(rgba, 4);
        if (index < vertexCount) {
          // Packed as alpha, red, green, blue from the high byte down, while the file stores red,
          // green, blue, alpha.
          colors[index] = static_cast<uint32_t>(ColorByte(rgba[3])) << 24 |
                          static_cast<uint32_t>(ColorByte(rgba[0])) << 16 |
                          static_cast<uint32_t>(ColorByte(rgba[1])) << 8 | ColorByte(rgba[2]);
        }
      }
      hasColors = true;
    } else if (c->type == TypeGuid("MeshMaterialList")) {
      uint32_t materials;
      if (!cr.Dword(&materials) || !cr.Dword(&n) || n > cr.Remaining() / 4) {
        return (*error = "material list past its data", false);
      }
      faceMaterials.resize(n);
      cr.Dwords(faceMaterials.data(), n);
    }
  }
  // Normals count only when their faces match the mesh's triangle for
  // triangle.
  const bool hasNormals = !normalCorners.empty() && normalCorners.size() == corners.size();

  XMeshData mesh;
  mesh.hasNormals = hasNormals;
  mesh.hasTextureCoords = hasTextureCoords;
  mesh.hasColors = hasColors;
  std::unordered_map<uint64_t, uint32_t> made;
  // Appends position p, moved by the matrix, to every array in use and returns its new index. The
  // index is taken before anything is pushed. Without normals q is not used.
  auto addVertex = [&](uint32_t p, uint32_t q) {
    const uint32_t v = static_cast<uint32_t>(mesh.VertexCount());
    const float* s = &positions[size_t{p} * 3];
    for (int j = 0; j < 3; ++j) {
      mesh.positions.push_back(s[0] * matrix[j] + s[1] * matrix[4 + j] + s[2] * matrix[8 + j] + matrix[12 + j]);
    }
    if (hasNormals) {
      const float* nv = &normals[size_t{q} * 3];
      float t[3];
      // Directions take no translation, so the last matrix row is left out. Scaling changes their
      // length, hence the division below, which leaves a zero normal at zero.
      for (int j = 0; j < 3; ++j) t[j] = nv[0] * matrix[j] + nv[1] * matrix[4 + j] + nv[2] * matrix[8 + j];
      const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
      for (float x : t) mesh.normals.push_back(length > 0.0f ? x / length : 0.0f);
    }
    if (hasTextureCoords)
      mesh.textureCoords.insert(mesh.textureCoords.end(), {textureCoords[p * 2], textureCoords[p * 2 + 1]});
    if (hasColors) mesh.colors.push_back(colors[p]);
    return v;
  };
  if (!hasNormals) {
    // All vertices are kept in file order, even those no face uses, so the corners serve as
    // indices unchanged.
    for (uint32_t p = 0; p < vertexCount; ++p) addVertex(p, 0);
    mesh.indices = corners;
  } else {
    // One vertex per pair of position and normal that a corner uses.
    for (size_t k = 0; k < corners.size(); ++k) {
      // Position in the high half, normal in the low: position 5 with normal 2 gives
      // 0x0000000500000002. Vertices come out in order of first use.
      const uint64_t key = uint64_t{corners[k]} << 32 | normalCorners[k];
      auto [it, inserted] = made.emplace(key, 0);
      if (inserted) it->second = addVertex(corners[k], normalCorners[k]);
      mesh.indices.push_back(it->second);
    }
  }
  for (uint32_t face : faceOfTriangle) {
    // Both triangles of a quad look up the same face. Faces past the end of the list take its last
    // entry, so a list of one covers the whole mesh.
    mesh.attributes.push_back(faceMaterials.empty() ? 0
                                                    : faceMaterials[std::min<size_t>(face, faceMaterials.size() - 1)]);
  }
  *out = std::move(mesh);
  return true;
}

// A mesh that frames refer to many times is gathered as often; past these
// totals the file is refused rather than grown without end.
constexpr size_t kMaxVertices = size_t{1} << 24;
constexpr size_t kMaxIndices = size_t{3} << 24;

struct Gathered {
  std::vector<XMeshData> meshes;
  size_t vertices = 0, indices = 0;
};

bool Walk(const XDocument& doc, const XDataObject& object, const float* parent, Gathered* g, std::string* error) {
  if (object.type == TypeGuid("Mesh") && object.dataReadable) {
    XMeshData mesh;
    if (!ReadOneMesh(doc, object, parent, &mesh, error)) return false;
    g->vertices += mesh.VertexCount();
    g->indices += mesh.indices.size();
    if (g->vertices > kMaxVertices || g->indices > kMaxIndices) {
      *error = "the meshes of the file come to more than " + std::to_string(kMaxVertices) + " vertices or " +
               std::to_string(kMaxIndices) + " indices";
      return false;
    }
    g->meshes.push_back(std::move(mesh));
    return true;
  }
  if (object.type != TypeGuid("Frame")) return true;
  float matrix[16];
  std::memcpy(matrix, parent, sizeof matrix);
  // Transforms are looked for before any child is walked, so one listed after a mesh still applies
  // to it. Each starts from the parent's matrix, so the last of several wins.
  for (const XChild& child : object.children) {
    const XDataObject* c = ChildObject(doc, child);
    if (c != nullptr && c->type == TypeGuid("FrameTransformMatrix") && c->data.size() >= 64) {
      float local[16];
      XDataReader(*c).Floats(local, 16);
      Multiply(local, parent, matrix);
    }
  }
  for (const XChild& child : object.children) {
    const XDataObject* c = ChildObject(doc, child);
    if (c != nullptr && !Walk(doc, *c, matrix, g, error)) return false;
  }
  return true;
}

void PutNumber(std::string& out, float value) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
  // A whole number still reads as a float.
  if (std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)).find_first_of(".en") == std::string_view::npos) {
    out += ".0";
  }
}

// Callers cast sizes to uint32_t, since a size_t would be ambiguous between the two overloads.
void PutNumber(std::string& out, uint32_t value) {
  char buffer[16];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Writes count records of width floats: "a; b; c;," ... ";".
void PutFloatRecords(std::string& out, const std::vector<float>& values, size_t width) {
  const size_t count = values.size() / width;
  for (size_t i = 0; i < count; ++i) {
    out += "  ";
    for (size_t j = 0; j < width; ++j) {
      PutNumber(out, values[i * width + j]);
      out += ';';
    }
    out += i + 1 < count ? ",\n" : ";\n";
  }
  // An empty array still gets its closing semicolon.
  if (count == 0) out += "  ;\n";
}

void PutTriangles(std::string& out, const std::vector<uint32_t>& indices) {
  const size_t count = indices.size() / 3;
  PutNumber(out, static_cast<uint32_t>(count));
  out += ";\n";
  for (size_t t = 0; t < count; ++t) {
    out += "  3;";
    for (int k = 0; k < 3; ++k) {
      PutNumber(out, indices[t * 3 + k]);
      out += k < 2 ? "," : ";";
    }
    out += t + 1 < count ? ",\n" : ";\n";
  }
  if (count == 0) out += "  ;\n";
}

}  // namespace

bool ReadXMeshData(const XDocument& document, XMeshData* mesh, std::string* error) {
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Gathered g;
  // ReadOneMesh tests for an empty error to see whether ReadFaces has set one, so old text must go
  // first.
  error->clear();
  for (int32_t top : document.topLevel) {
    if (!Walk(document, document.objects[static_cast<size_t>(top)], kIdentity, &g, error)) return false;
  }
  if (g.meshes.empty()) {
    *error = "the file holds no mesh";
    return false;
  }
  XMeshData all;
  all.hasNormals = all.hasTextureCoords = all.hasColors = true;
  for (const XMeshData& m : g.meshes) {
    // A channel survives only when every mesh has it; otherwise its array would be shorter than
    // the positions.
    all.hasNormals &= m.hasNormals;
    all.hasTextureCoords &= m.hasTextureCoords;
    all.hasColors &= m.hasColors;
  }
  uint32_t materialBase = 0;
  for (const XMeshData& m : g.meshes) {
    const auto base = static_cast<uint32_t>(all.VertexCount());
    all.positions.insert(all.positions.end(), m.positions.begin(), m.positions.end());
    if (all.hasNormals) all.normals.insert(all.normals.end(), m.normals.begin(), m.normals.end());
    if (all.hasTextureCoords) {
      all.textureCoords.insert(all.textureCoords.end(), m.textureCoords.begin(), m.textureCoords.end());
    }
    if (all.hasColors) all.colors.insert(all.colors.end(), m.colors.begin(), m.colors.end());
    for (uint32_t i : m.indices) all.indices.push_back(base + i);
    uint32_t highest = 0;
    for (uint32_t a : m.attributes) {
      // Material numbers go on after the highest one used so far: if the first mesh uses 0 to 2,
      // number 0 of the second becomes 3.
      all.attributes.push_back(materialBase + a);
      highest = std::max(highest, a + 1);
    }
    materialBase += highest;
  }
  *mesh = std::move(all);
  return true;
}

std::string WriteXMeshText(const XMeshData& mesh) {
  std::string out = "xof 0303txt 0032\n\nMesh {\n  ";
  PutNumber(out, static_cast<uint32_t>(mesh.VertexCount()));
  out += ";\n";
  PutFloatRecords(out, mesh.positions, 3);
  out += "  ";
  PutTriangles(out, mesh.indices);
  if (mesh.hasNormals) {
    out += "\n  MeshNormals {\n  ";
    PutNumber(out, static_cast<uint32_t>(mesh.normals.size() / 3));
    out += ";\n";
    PutFloatRecords(out, mesh.normals, 3);
    out += "  ";
    // Normals are stored one per vertex, so their faces repeat the mesh's own indices.
    PutTriangles(out, mesh.indices);
    out += "  }\n";
  }
  if (mesh.hasTextureCoords) {
    out += "\n  MeshTextureCoords {\n  ";
    PutNumber(out, static_cast<uint32_t>(mesh.textureCoords.size() / 2));
    out += ";\n";
    PutFloatRecords(out, mesh.textureCoords, 2);
    out += "  }\n";
  }
  if (mesh.hasColors) {
    out += "\n  MeshVertexColors {\n  ";
    PutNumber(out, static_cast<uint32_t>(mesh.colors.size()));
    out += ";\n";
    for (size_t i = 0; i < mesh.colors.size(); ++i) {
      const uint32_t c = mesh.colors[i];
      out += "  ";
      PutNumber(out, static_cast<uint32_t>(i));
      out += ';';
      // Red, green, blue, alpha: the file's order, taken from the packed value.
      for (int shift : {16, 8, 0, 24}) {
        PutNumber(out, static_cast<float>((c >> shift) & 0xFF) / 255.0f);
        out += ';';
      }
      // The first semicolon closes the nested colour, after the one that ended alpha; the comma or
      // second semicolon then separates records or ends the array.
      out += i + 1 < mesh.colors.size() ? ";,\n" : ";;\n";
    }
    out += "  }\n";
  }
  out += "}\n";
  return out;
}

}  // namespace platform::xfile
