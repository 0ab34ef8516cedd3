/*
 * Splits, welds, checks and simplifies meshes by editing index lists and building new meshes from
 * them, leaving the input mesh unchanged. Assemble does the building, and Compact first drops the
 * vertices no face uses. A ProgressiveMesh keeps a copy of its source with the full index list;
 * SetNumVertices chooses a level by simplifying that full list, and CloneMesh turns the chosen
 * level into a mesh. WeldVertices merges vertices with equal bytes, so running it right after
 * CleanMeshBackFacing joins the copies that function made.
 */
#include "platform/gfxutil/mesh_simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <numeric>
#include <tuple>

namespace platform::gfxutil {

using namespace gfx;

namespace {

// An empty mesh of the source's layout and index width.
MeshPtr MakeLike(const Mesh& source, uint32_t faces, uint32_t vertices, bool wide) {
  const uint32_t options = (source.GetOptions() & ~D3DXMESH_32BIT) | (wide ? D3DXMESH_32BIT : 0);
  // The FVF code is nonzero only when it reproduces the declaration exactly, so both routes give
  // the source's stride, which Assemble relies on when copying whole vertices.
  if (source.GetFVF() != 0) return Mesh::CreateFVF(faces, vertices, options, source.GetFVF());
  return Mesh::Create(faces, vertices, options, source.Declaration());
}

// Never narrows a wide source, and widens a narrow one once its vertices pass the 65535 that Mesh
// accepts with 16-bit indices.
bool NeedsWide(const Mesh& source, uint32_t vertices) { return source.Uses32BitIndices() || vertices > 65535; }

// A mesh of the source's layout holding the listed source vertices (in that
// order) and the faces, whose indices name entries of that list.
MeshPtr Assemble(const Mesh& source, const std::vector<uint32_t>& vertexList, const std::vector<uint32_t>& indices) {
  const uint32_t vertices = static_cast<uint32_t>(vertexList.size());
  // Null when either list is empty, since a mesh needs at least one face and one vertex.
  MeshPtr out = MakeLike(source, static_cast<uint32_t>(indices.size() / 3), vertices, NeedsWide(source, vertices));
  if (!out) return nullptr;
  const size_t stride = source.GetNumBytesPerVertex();
  for (uint32_t v = 0; v < vertices; ++v)
    std::memcpy(out->LockVertexBuffer() + stride * v, source.Vertices() + stride * vertexList[v], stride);
  for (size_t k = 0; k < indices.size(); ++k) out->SetIndex(static_cast<uint32_t>(k), indices[k]);
  return out;
}

std::vector<uint32_t> IndicesOf(const Mesh& mesh) {
  std::vector<uint32_t> indices(size_t{3} * mesh.GetNumFaces());
  for (size_t k = 0; k < indices.size(); ++k) indices[k] = mesh.Index(static_cast<uint32_t>(k));
  return indices;
}

// Keeps the vertices the faces use, in their order, and renumbers the faces.
MeshPtr Compact(const Mesh& source, std::vector<uint32_t> indices) {
  // UINT32_MAX marks an unused vertex and 0 a used one until the second loop puts the final number
  // in place. If the faces use 5, 2 and 4, the list becomes 2, 4, 5 and the indices 2, 0, 1.
  std::vector<uint32_t> newNumber(source.GetNumVertices(), UINT32_MAX);
  std::vector<uint32_t> vertexList;
  for (uint32_t i : indices)
    if (i < newNumber.size()) newNumber[i] = 0;
  for (uint32_t v = 0; v < newNumber.size(); ++v)
    if (newNumber[v] == 0) {
      newNumber[v] = static_cast<uint32_t>(vertexList.size());
      vertexList.push_back(v);
    }
  for (uint32_t& i : indices) i = i < newNumber.size() ? newNumber[i] : 0;
  return Assemble(source, vertexList, indices);
}

}  // namespace

// Gives a face its own copies of its vertices when an earlier face has the same corners in the
// opposite turn, so that the two sides can carry different normals.
MeshPtr CleanMeshBackFacing(const Mesh& mesh) {
  std::vector<uint32_t> indices = IndicesOf(mesh);
  std::vector<uint32_t> vertexList(mesh.GetNumVertices());
  std::iota(vertexList.begin(), vertexList.end(), 0u);
  // Faces by their vertices in a canonical turn: the lowest first.
  using Key = std::tuple<uint32_t, uint32_t, uint32_t>;
  auto canonical = [](uint32_t a, uint32_t b, uint32_t c) {
    // Rotates without changing the turn: (5, 2, 7) becomes (2, 7, 5). Sorting the three would make
    // both sides of a face look alike.
    if (b < a && b < c) return Key{b, c, a};
    if (c < a && c < b) return Key{c, a, b};
    return Key{a, b, c};
  };
  std::map<Key, uint32_t> seen;
  const size_t faces = indices.size() / 3;
  for (size_t f = 0; f < faces; ++f) {
    uint32_t* face = &indices[3 * f];
    // Swapping the last two corners reverses the turn. After face (0, 1, 2), face (2, 1, 0) is
    // looked up as (2, 0, 1), which rotates to (0, 1, 2) and is found.
    if (seen.count(canonical(face[0], face[2], face[1])) != 0) {
      for (int k = 0; k < 3; ++k) {
        if (face[k] >= mesh.GetNumVertices()) continue;
        // Appending leaves the existing vertex numbers unchanged, so the faces already handled
        // stay correct.
        vertexList.push_back(face[k]);
        face[k] = static_cast<uint32_t>(vertexList.size() - 1);
      }
      continue;
    }
    seen.emplace(canonical(face[0], face[1], face[2]), static_cast<uint32_t>(f));
  }
  return Assemble(mesh, vertexList, indices);
}

MeshPtr WeldVertices(const Mesh& mesh) {
  const uint32_t count = mesh.GetNumVertices();
  const size_t stride = mesh.GetNumBytesPerVertex();
  const uint8_t* data = mesh.Vertices();
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  auto less = [&](uint32_t a, uint32_t b) {
    const int c = std::memcmp(data + stride * a, data + stride * b, stride);
    // The tie on vertex number puts the lowest one first in each run of equal vertices, and that
    // one becomes the representative.
    return c < 0 || (c == 0 && a < b);
  };
  std::sort(order.begin(), order.end(), less);
  // Each vertex to the lowest-numbered vertex with the same bytes.
  std::vector<uint32_t> representative(count);
  for (uint32_t k = 0; k < count; ++k) {
    // Equal vertices are neighbours after the sort, so one comparison is enough. If 1, 4 and 6
    // match, 4 takes its value from 1 and 6 takes it from 4. Bytes are compared, so 0.0 and -0.0
    // count as different.
    const bool same = k > 0 && std::memcmp(data + stride * order[k], data + stride * order[k - 1], stride) == 0;
    representative[order[k]] = same ? representative[order[k - 1]] : order[k];
  }
  std::vector<uint32_t> indices = IndicesOf(mesh);
  for (uint32_t& i : indices)
    if (i < count) i = representative[i];
  // The merged vertices are no longer used by any face, so Compact drops them. The face count
  // stays the same.
  return Compact(mesh, std::move(indices));
}

bool ValidMesh(const Mesh& mesh) {
  const uint32_t vertices = mesh.GetNumVertices();
  for (uint32_t f = 0; f < mesh.GetNumFaces(); ++f) {
    const uint32_t a = mesh.Index(3 * f), b = mesh.Index(3 * f + 1), c = mesh.Index(3 * f + 2);
    if (a >= vertices || b >= vertices || c >= vertices || a == b || b == c || a == c) return false;
  }
  return true;
}

std::unique_ptr<ProgressiveMesh> ProgressiveMesh::Create(const Mesh& source) {
  uint8_t type = 0;
  const int32_t offset = source.ElementOffset(D3DDECLUSAGE_POSITION, 0, &type);
  // The simplifier reads three floats per position, and its input indices must be in range.
  if (offset < 0 || type != D3DDECLTYPE_FLOAT3 || source.GetNumFaces() == 0 || !ValidMesh(source)) return nullptr;
  std::unique_ptr<ProgressiveMesh> pm(new ProgressiveMesh());
  // A copy of its own lets the object outlive the mesh it was made from.
  pm->source_ = source.CloneMesh(source.GetOptions(), source.Declaration());
  if (!pm->source_) return nullptr;
  pm->sourceIndices_ = IndicesOf(source);
  const uint32_t vertices = source.GetNumVertices();
  const size_t stride = source.GetNumBytesPerVertex();
  pm->positions_.resize(size_t{3} * vertices);
  for (uint32_t v = 0; v < vertices; ++v)
    std::memcpy(&pm->positions_[size_t{3} * v], source.Vertices() + stride * v + offset, 12);
  // The coarsest level that keeps a face: the simplifier may collapse a
  // closed mesh to nothing when asked for no faces at all.
  std::vector<uint32_t> coarsest;
  // Tries 0, 3, 6, 12 and so on until a face remains. Simplify reads source_, sourceIndices_ and
  // positions_, so these must be filled by now.
  for (size_t target = 0; coarsest.empty(); target = std::max<size_t>(3, target * 2)) {
    coarsest = pm->Simplify(target);
    if (target >= pm->sourceIndices_.size()) break;
  }
  if (coarsest.empty()) coarsest = pm->sourceIndices_;
  pm->minVertices_ = pm->UsedVertices(coarsest);
  pm->current_ = pm->sourceIndices_;
  pm->currentVertices_ = pm->UsedVertices(pm->current_);
  return pm;
}

// Starts from the full list, not the current level, so levels can go up as well as down. The
// result still names source vertices. Locked borders can keep it above the target.
std::vector<uint32_t> ProgressiveMesh::Simplify(size_t targetIndices) const {
  if (targetIndices >= sourceIndices_.size()) return sourceIndices_;
  // meshopt_simplify needs room for the whole input list, whatever the target.
  std::vector<uint32_t> out(sourceIndices_.size());
  const size_t n =
      meshopt_simplify(out.data(), sourceIndices_.data(), sourceIndices_.size(), positions_.data(),
                       source_->GetNumVertices(), 12, targetIndices, FLT_MAX, meshopt_SimplifyLockBorder, nullptr);
  out.resize(n);
  return out;
}

uint32_t ProgressiveMesh::UsedVertices(const std::vector<uint32_t>& indices) const {
  std::vector<bool> used(source_->GetNumVertices(), false);
  uint32_t count = 0;
  for (uint32_t i : indices)
    if (i < used.size() && !used[i]) {
      used[i] = true;
      ++count;
    }
  return count;
}

bool ProgressiveMesh::SetNumVertices(uint32_t count) {
  if (count == 0) return false;
  count = std::clamp(count, minVertices_, GetMaxVertices());
  // Compares with the vertices the faces use, since the source may also hold unused ones.
  if (count >= UsedVertices(sourceIndices_)) {
    current_ = sourceIndices_;
    currentVertices_ = UsedVertices(current_);
    return true;
  }
  // The largest face budget whose result fits the vertex count: fewer faces
  // never need more vertices, so the budget is searched by halves.
  size_t low = 0, high = sourceIndices_.size() / 3;
  std::vector<uint32_t> best;
  uint32_t bestVertices = 0;
  while (low <= high) {
    // With 8 faces the first budget is 4; if it fits, 6 is tried, and if that does not fit, 5.
    const size_t mid = low + (high - low) / 2;
    std::vector<uint32_t> level = Simplify(3 * mid);
    const uint32_t used = UsedVertices(level);
    if (!level.empty() && used <= count) {
      best = std::move(level);
      bestVertices = used;
      low = mid + 1;
    } else {
      // Without this stop, mid - 1 would wrap around to a huge unsigned value.
      if (mid == 0) break;
      high = mid - 1;
    }
  }
  if (best.empty()) {
    // The count lies at the minimum: take the coarsest level that keeps a face.
    for (size_t target = 0; best.empty() && target < sourceIndices_.size(); target = std::max<size_t>(3, target * 2))
      best = Simplify(target);
    // current_ is not replaced before this point, so a failed call keeps the earlier level.
    if (best.empty()) return false;
    bestVertices = UsedVertices(best);
  }
  current_ = std::move(best);
  currentVertices_ = bestVertices;
  return true;
}

MeshPtr ProgressiveMesh::CloneMesh() const { return Compact(*source_, current_); }

}  // namespace platform::gfxutil
