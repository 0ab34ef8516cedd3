/*
 * Turns engine triangle meshes into polygon meshes, drops the faces of one that lie inside
 * another, gathers the rest in one BSP tree and writes triangles from it. CompileMeshes drives the
 * work: ReadMesh appends to meshes, the hidden-surface stage replaces the entries by a single
 * result, and the BSP stage uses them up, after which the faces live only in tree.
 * ClipCompilerTree and BuildCompilerOutput work on that tree, so they have an effect only after a
 * compile with the BSP stage on.
 */
#include "engine/universe/compiler/compiler.h"

#include <algorithm>
#include <new>

#include "engine/model/mesh_data.h"
#include "platform/gfxutil/maths.h"

namespace engine::compiler {

namespace gu = platform::gfxutil;

cProcessHSR::~cProcessHSR() { ClearHSR(); }

// A failed append empties the whole list, so after false the earlier meshes are gone too and the
// caller has to abandon the pass, as RunHSRStage does.
bool cProcessHSR::AddHSRMesh(cMesh* mesh) {
  try {
    meshes_.push_back(mesh);
    return true;
  } catch (const std::bad_alloc&) {
    meshes_.clear();
    return false;
  }
}

// The destructor runs this as well, so deleting result_ here would destroy the mesh that
// RunHSRStage has taken over.
void cProcessHSR::ClearHSR() {
  meshes_.clear();
  result_ = nullptr;
}

int cProcessHSR::ProcessHSR() {
  // These trees use fixed options; the compiler's bspOptions reach only the tree of the BSP stage.
  BSPTreeOptions options;
  options.stageFlag = true;
  options.keepFragments = 0;
  options.splitWeight = 3.0f;
  options.candidateLimit = 60;
  options.discardBackFaces = true;
  options.boxFaces = false;
  options.spare = 0;
  if (stats_) {
    stats_->meshes = static_cast<int>(meshes_.size());
    stats_->polygonsIn = 0;
    for (const cMesh* m : meshes_) stats_->polygonsIn += m ? m->polygonCount : 0;
  }
  std::vector<cBSPTree*> trees;
  // The slots are set to null before the first tree is built, so a partly filled list can be
  // deleted here. Resetting result_ keeps GetHSRResult from handing out a deleted mesh.
  auto fail = [&](int value) {
    for (cBSPTree* t : trees) delete t;
    delete result_;
    result_ = nullptr;
    return value;
  };
  try {
    trees.assign(meshes_.size(), nullptr);
    result_ = new cMesh;
    for (size_t i = 0; i < meshes_.size(); ++i) {
      cMesh* mesh = meshes_[i];
      trees[i] = new cBSPTree;
      trees[i]->SetTreeOptions(options);
      const int added = trees[i]->AddPolygons(mesh ? mesh->polygons : nullptr, mesh ? mesh->polygonCount : 0, true);
      // An empty or null mesh also yields 1, so only a negative value stops the pass at this
      // point. Such a mesh keeps a tree without faces, which the pair loop skips.
      if (added < 0) return fail(added);
      const int built = trees[i]->BuildBSPTree();
      if (built < 0) return fail(built);
      // A mesh with polygons whose tree holds none ran out of memory.
      if (mesh && mesh->polygonCount > 0 && (added != 0 || built != 0)) return fail(1);
    }
  } catch (const std::bad_alloc&) {
    return fail(1);
  }
  // BoxesOverlap widens both boxes by this much, so meshes up to 0.2 apart on an axis still go on
  // to the exact face test.
  const CompilerVector3 tolerance(0.1f, 0.1f, 0.1f);
  try {
    for (size_t i = 0; i < trees.size(); ++i) {
      cBSPTree* a = trees[i];
      if (a == nullptr || a->FaceCount() == 0) continue;
      for (size_t j = 0; j < trees.size(); ++j) {
        cBSPTree* b = trees[j];
        // The two clips of a pair differ in their last argument. A face of b lying in a plane of a
        // and facing the same way counts as in front, while a face of a in the same position
        // counts as behind. Where both meshes share a surface, b's copy can therefore stay while
        // a's goes; equal arguments would keep both or drop both.
        if (j == i || b == nullptr || b->FaceCount() == 0) continue;
        // The pair is clipped when either reaches into the other's solid: a
        // mesh wholly inside the other has no face the outer one reaches.
        if (!a->GetTreeBounds().BoxesOverlap(b->GetTreeBounds(), tolerance) ||
            !(b->AnyFaceInSolid(a) || a->AnyFaceInSolid(b)))
          continue;
        // Both trees hold faces: a clip fails only for want of memory.
        if (a->ClipBSPFaces(b, true, false) != 0 || b->ClipBSPFaces(a, true, true) != 0) return fail(1);
        a->RestoreUnsplitFaces();
        b->RestoreUnsplitFaces();
      }
      // No face left (all removed) copies nothing.
      result_->CopyFacesFromTree(a, false);
      // Freed and nulled at once, so later rounds skip this tree and each pair meets once: with
      // three meshes, 0 meets 1 and 2, then 1 meets 2.
      delete a;
      trees[i] = nullptr;
    }
  } catch (const std::bad_alloc&) {
    return fail(1);
  }
  for (cBSPTree* t : trees) delete t;
  if (stats_) {
    stats_->polygonsOut = result_->polygonCount;
    stats_->polygonsRemoved = stats_->polygonsIn - stats_->polygonsOut;
  }
  return 0;
}

cCompiler::~cCompiler() { ReleaseCompiler(); }

// Pointers and lists are reset as they are freed, so calling this again, or destroying the
// compiler afterwards, finds nothing left to delete. Options and statistics keep their values.
void cCompiler::ReleaseCompiler() {
  for (cMesh* m : meshes) delete m;
  meshes.clear();
  delete tree;
  tree = nullptr;
  output.clear();
  output.shrink_to_fit();
  outputCount = 0;
}

// Triangles of no area have no plane to split by: a face of zero normal
// would classify every polygon as lying on it, and a sliver's normal (the
// seam of a strip whose two ends almost meet) points anywhere; either spoils
// the tree. Triangles narrower than a millionth of their longest edge are
// left out.
//
// Triangles come three indices at a time from the index list, or three
// vertices at a time from a mesh without one.
bool cCompiler::ReadMesh(model::MeshData* mesh) {
  // The division drops an incomplete last triangle: 8 indices give 2 triangles.
  const int count = (mesh->indices ? mesh->indexCount : mesh->vertexCount) / 3;
  const auto* records = reinterpret_cast<const CompilerVertex*>(mesh->vertices);
  const auto corner = [mesh](int k, int c) { return mesh->indices ? mesh->indices[3 * k + c] : 3 * k + c; };
  std::vector<int> kept;
  try {
    for (int k = 0; k < count; ++k) {
      // An index past the vertex array is refused rather than read.
      if (records == nullptr || corner(k, 0) >= mesh->vertexCount || corner(k, 1) >= mesh->vertexCount ||
          corner(k, 2) >= mesh->vertexCount)
        return false;
      const CompilerVector3& p0 = records[corner(k, 0)].position;
      const CompilerVector3& p1 = records[corner(k, 1)].position;
      const CompilerVector3& p2 = records[corner(k, 2)].position;
      const float longest = std::max({(p1 - p0).SquaredLength(), (p2 - p0).SquaredLength(), (p2 - p1).SquaredLength()});
      // The cross product's length is the longest edge times the height over it, and longest is
      // already a squared length, so the test compares height with edge. For an edge of 10 the
      // limit is 0.0001, which means a height of 0.00001. The strict comparison also drops three
      // coincident points, where both sides are 0.
      if (Cross(p1 - p0, p2 - p0).Length() > 1e-6f * longest) kept.push_back(k);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto* read = new (std::nothrow) cMesh;
  if (read == nullptr) return false;
  // A mesh whose triangles were all left out is still appended, as an empty entry, and does not
  // fail the compile.
  if (!kept.empty() && read->AddFaces(static_cast<int>(kept.size())) < 0) {
    delete read;
    return false;
  }
  for (size_t f = 0; f < kept.size(); ++f) {
    auto* face = static_cast<cFace*>(read->polygons[f]);
    if (face->AddVertices(3) < 0) {
      delete read;
      return false;
    }
    for (int c = 0; c < 3; ++c) face->vertices[c] = records[corner(kept[f], c)];
    // The face normal comes from the winding, not from the vertex records: corners (0,0,0),
    // (1,0,0), (0,1,0) give (0,0,1). Swapping two corners would flip the face and so exchange the
    // solid and empty sides of the tree.
    const CompilerVector3 e = Cross(face->P(1) - face->P(0), face->P(2) - face->P(0));
    const gu::Vector3 n = gu::Vec3Normalize({e.x, e.y, e.z});
    face->faceNormal.Set(n.x, n.y, n.z);
  }
  try {
    meshes.push_back(read);
  } catch (const std::bad_alloc&) {
    delete read;
    return false;
  }
  return true;
}

namespace {

// Checked after conversion because the conversion's outcome is not looked at, and ReadMesh
// reinterprets the vertex bytes as CompilerVertex, which needs exactly this layout and size.
bool InCompilerFormat(const model::MeshData* mesh) {
  return mesh->fvf == kCompilerFvf && mesh->vertexSize == static_cast<int32_t>(sizeof(CompilerVertex));
}

}  // namespace

bool cCompiler::CompileMeshes(model::MeshData* a, const model::Matrix&, model::MeshData* b, const model::Matrix&) {
  if (a == nullptr || a->primitiveType != 4) return false;
  if (a->fvf != kCompilerFvf) model::ConvertMeshFVF(a, kCompilerFvf);
  if (!InCompilerFormat(a) || !ReadMesh(a)) {
    ReleaseCompiler();
    return false;
  }
  if (b) {
    if (b->fvf != kCompilerFvf) {
      model::ConvertMeshFVF(b, kCompilerFvf);
      model::ConvertMeshToTriangleList(b);
    }
    if (!InCompilerFormat(b) || !ReadMesh(b)) {
      ReleaseCompiler();
      return false;
    }
  }
  compileStats = CompileStats();
  for (const cMesh* m : meshes) {
    if (m == nullptr) continue;
    ++compileStats.meshes;
    compileStats.polygons += m->polygonCount;
  }
  // busy is 1 only while the stages run; bad_alloc is caught below so that it always returns to 0.
  // currentStage is not reset: it keeps the number of the last stage entered, so a failed BSP
  // stage leaves 3.
  busy = 1;
  bool ok = true;
  try {
    if (hsrStage) {
      currentStage = 1;
      ok = RunHSRStage();
    }
    if (ok && stageTwo.flag) currentStage = 2;
    if (ok && bspOptions.stageFlag) {
      currentStage = 3;
      ok = RunBSPStage();
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (ok && stageFour.flag) currentStage = 4;
  if (ok && stageFive.flag) currentStage = 5;
  if (ok && stageSix) currentStage = 6;
  busy = 0;
  if (!ok) ReleaseCompiler();
  return ok;
}

bool cCompiler::RunHSRStage() {
  cProcessHSR hsr;
  hsr.SetHSROption(hsrStage);
  hsr.SetHSRCompiler(this);
  hsrStats = HSRStats();
  hsr.SetHSRStats(&hsrStats);
  int present = 0;
  for (const cMesh* m : meshes) present += m != nullptr;
  // A single mesh has nothing to be hidden by; it stays in place and the statistics remain zero.
  if (present < 2) return true;
  for (cMesh* m : meshes)
    if (m && !hsr.AddHSRMesh(m)) return false;
  // The only failure of the pass is running out of memory.
  if (hsr.ProcessHSR() != 0) return false;
  cMesh* result = hsr.GetHSRResult();
  if (result == nullptr) return true;
  for (cMesh*& m : meshes) {
    delete m;
    m = nullptr;
  }
  // The result now belongs to meshes. Slot 0 exists because at least two meshes were present.
  meshes[0] = result;
  return true;
}

bool cCompiler::RunBSPStage() {
  delete tree;
  tree = new (std::nothrow) cBSPTree;
  if (tree == nullptr) return false;
  tree->SetTreeOptions(bspOptions);
  tree->SetTreeCompiler(this);
  bspStats = BSPTreeStats();
  tree->SetTreeStats(&bspStats);
  int polygons = 0;
  bool ok = true;
  for (cMesh* m : meshes) {
    // AddPolygons answers 1 for empty input, which would be taken for a failure below.
    if (m == nullptr || m->polygonCount == 0) continue;
    polygons += m->polygonCount;
    if (tree->AddPolygons(m->polygons, m->polygonCount, true) != 0) ok = false;
  }
  if (ok && bspOptions.boxFaces && tree->MakeBoxFaces(true) != 0) ok = false;
  // With nothing to build the tree stays empty; a tree that cannot be built
  // over polygons fails the compile.
  if (ok && polygons > 0 && tree->BuildBSPTree() != 0) ok = false;
  // The meshes are freed whether or not the build succeeded; later steps read only the tree.
  for (cMesh*& m : meshes) {
    delete m;
    m = nullptr;
  }
  return ok;
}

// Empty trees are answered first because ClipBSPFaces returns 1 for them, which would read as lack
// of memory. Passing keep twice puts a face that coincides with this tree's surface and faces the
// same way on the side being removed in both modes.
bool cCompiler::ClipCompilerTree(cBSPTree* other, bool keep) {
  if (tree == nullptr || other == nullptr || tree->FaceCount() == 0 || other->FaceCount() == 0) return true;
  return tree->ClipBSPFaces(other, keep, keep) == 0;
}

bool cCompiler::BuildCompilerOutput(bool perLeaf) {
  if (tree == nullptr) return true;
  std::vector<CompilerVertex> written;
  // Splits a convex polygon into triangles around its first vertex: 5 vertices give (0,1,2),
  // (0,2,3), (0,3,4), or 9 records. Fewer than 3 vertices write nothing.
  auto fan = [&](const cBSPFace* face) {
    for (int k = 0; k + 2 < face->vertexCount; ++k) {
      written.push_back(face->vertices[0]);
      written.push_back(face->vertices[k + 1]);
      written.push_back(face->vertices[k + 2]);
    }
  };
  try {
    if (perLeaf) {
      for (int l = 0; l < tree->LeafCount(); ++l)
        for (int id : tree->GetLeaf(l)->faceIds)
          if (const cBSPFace* face = tree->GetFace(id)) fan(face);
    } else {
      for (int i = 0; i < tree->FaceCount(); ++i)
        if (const cBSPFace* face = tree->GetFace(i); face && !face->removed) fan(face);
    }
  } catch (const std::bad_alloc&) {
    output.clear();
    outputCount = 0;
    return false;
  }
  output = std::move(written);
  // Counts vertex records, not triangles.
  outputCount = static_cast<int>(output.size());
  return true;
}

namespace {

// A null pointer leaves the field unchanged. Otherwise data must point to an object of the field's
// own type, since no size is passed to check.
template <typename T>
int CopyIn(T* field, const void* data) {
  if (data) *field = *static_cast<const T*>(data);
  return 0;
}
template <typename T>
int CopyOut(const T& field, void* data) {
  if (data) *static_cast<T*>(data) = field;
  return 0;
}

}  // namespace

// Blocks 0 and 5 return the flag now in force, so a null data pointer merely queries it; the
// others return 0. New tree options take effect at the next compile, because the tree holds its
// own copy.
int cCompiler::SetCompilerOption(int block, const void* data) {
  switch (block) {
    case 0: return CopyIn(&hsrStage, data), hsrStage;
    case 1: return CopyIn(&stageTwo, data);
    case 2: return CopyIn(&bspOptions, data);
    case 3: return CopyIn(&stageFour, data);
    case 4: return CopyIn(&stageFive, data);
    case 5: return CopyIn(&stageSix, data), stageSix;
    default: return 0;
  }
}

int cCompiler::GetCompilerOption(int block, void* data) const {
  switch (block) {
    case 0: return CopyOut(hsrStage, data), hsrStage;
    case 1: return CopyOut(stageTwo, data);
    case 2: return CopyOut(bspOptions, data);
    case 3: return CopyOut(stageFour, data);
    case 4: return CopyOut(stageFive, data);
    case 5: return CopyOut(stageSix, data), stageSix;
    default: return 0;
  }
}

// The caller's buffer must fit the block's type, for example three ints for block 1 and four for
// blocks 4 and 5. An unknown block leaves it untouched.
void cCompiler::GetCompilerStats(int block, void* data) const {
  switch (block) {
    case -1: CopyOut(compileStats, data); break;
    case 0: CopyOut(hsrStats, data); break;
    case 1: CopyOut(stageTwoStats, data); break;
    case 2: CopyOut(bspStats, data); break;
    case 3: CopyOut(stageFourStats, data); break;
    case 4: CopyOut(stageFiveStats, data); break;
    case 5: CopyOut(stageSixStats, data); break;
    default: break;
  }
}

}  // namespace engine::compiler
