// BSP build and CSG difference time against the triangle count (1,000,
// 10,000 and 100,000 triangles), to show how the cost grows. The meshes are
// lattices of separate small cubes in a shuffled order, so that the first
// candidates of every node's splitter choice are spread over the lattice.
// (A convex mesh makes a chain as deep as its plane count, whose build is
// quadratic by the splitter rules.) The difference of the two lattices runs
// the operation's steps on the trees themselves: a mesh record holds at most
// 21,845 triangles, so the 100,000 case cannot pass through one.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/primitives.h"
#include "engine/universe/compiler/bsp_tree.h"
#include "engine/universe/compiler/csg.h"
#include "platform/gfxutil/maths.h"

namespace {

using namespace engine::compiler;

struct Lattice {
  std::vector<std::unique_ptr<cFace>> faces;
  std::vector<cPolygon*> pointers;
};

void AddQuad(Lattice* l, CompilerVector3 a, CompilerVector3 b, CompilerVector3 c, CompilerVector3 d,
             CompilerVector3 n) {
  for (const auto& tri : {std::array<CompilerVector3, 3>{a, b, c}, std::array<CompilerVector3, 3>{a, c, d}}) {
    auto face = std::make_unique<cFace>();
    face->AddVertices(3);
    for (int k = 0; k < 3; ++k) face->vertices[k] = CompilerVertex(tri[k]);
    face->faceNormal = n;
    l->pointers.push_back(face.get());
    l->faces.push_back(std::move(face));
  }
}

// Cubes of side 0.5 on a grid of spacing 1, shifted by offset, about
// triangles / 12 of them, in an order shuffled by a fixed sequence.
Lattice MakeLattice(int triangles, float offset) {
  const int cubes = triangles / 12;
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(cubes))));
  std::vector<int> order(static_cast<size_t>(cubes));
  for (int i = 0; i < cubes; ++i) order[static_cast<size_t>(i)] = i;
  uint32_t state = 12345;
  for (int i = cubes - 1; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(state % static_cast<uint32_t>(i + 1))]);
  }
  Lattice l;
  for (int c : order) {
    const CompilerVector3 lo(static_cast<float>(c % side) + offset, static_cast<float>((c / side) % side) + offset,
                             static_cast<float>(c / (side * side)) + offset);
    const CompilerVector3 hi = lo + CompilerVector3(0.5f, 0.5f, 0.5f);
    AddQuad(&l, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {1, 0, 0});
    AddQuad(&l, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {-1, 0, 0});
    AddQuad(&l, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {0, 1, 0});
    AddQuad(&l, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {0, -1, 0});
    AddQuad(&l, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0, 0, 1});
    AddQuad(&l, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {0, 0, -1});
  }
  return l;
}

std::unique_ptr<cBSPTree> Build(const Lattice& l) {
  auto tree = std::make_unique<cBSPTree>();
  tree->SetTreeOptions(BSPTreeOptions());
  tree->AddPolygons(l.pointers.data(), static_cast<int>(l.pointers.size()), true);
  tree->BuildBSPTree();
  return tree;
}

void BSPBuild(benchmark::State& state) {
  const Lattice l = MakeLattice(static_cast<int>(state.range(0)), 0);
  int nodes = 0;
  for (auto _ : state) {
    auto tree = Build(l);
    nodes = tree->NodeCount();
    benchmark::DoNotOptimize(tree.get());
  }
  state.counters["nodes"] = nodes;
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BSPBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// A minus B on the trees: both built, A's faces inside B removed, B's faces
// outside A removed, the survivors of both written out.
void CSGDifference(benchmark::State& state) {
  const Lattice a = MakeLattice(static_cast<int>(state.range(0)), 0);
  const Lattice b = MakeLattice(static_cast<int>(state.range(0)), 0.25f);
  size_t written = 0;
  for (auto _ : state) {
    auto ta = Build(a);
    auto tb = Build(b);
    tb->ClipBSPFaces(ta.get(), true, true);
    ta->ClipBSPFaces(tb.get(), false, false);
    std::vector<CompilerVertex> out;
    for (cBSPTree* t : {ta.get(), tb.get()})
      for (int i = 0; i < t->FaceCount(); ++i) {
        const cBSPFace* f = t->GetFace(i);
        if (f->removed) continue;
        for (int k = 0; k + 2 < f->vertexCount; ++k) {
          out.push_back(f->vertices[0]);
          out.push_back(f->vertices[k + 1]);
          out.push_back(f->vertices[k + 2]);
        }
      }
    written = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["records"] = static_cast<double>(written);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(CSGDifference)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The whole operation on two engine meshes (up to the mesh record's size).
void CSGDifferenceOfMeshes(benchmark::State& state) {
  const int cubes = static_cast<int>(state.range(0)) / 12;
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(cubes))));
  const platform::gfx::Matrix identity = platform::gfxutil::MatrixIdentity();
  // One mesh of cubes through the primitive maker's box, appended cube by
  // cube.
  auto lattice = [&](engine::model::MeshData* mesh, float offset) {
    std::vector<CompilerVertex> records;
    engine::model::MeshData box;
    for (int c = 0; c < cubes; ++c) {
      const float x = static_cast<float>(c % side) + offset, y = static_cast<float>((c / side) % side) + offset,
                  z = static_cast<float>(c / (side * side)) + offset;
      engine::model::MakeBoxMesh(true, &box, x, y, z, x + 0.5f, y + 0.5f, z + 0.5f, kCompilerFvf, 0xffffffffu);
      const auto* v = reinterpret_cast<const CompilerVertex*>(box.vertices);
      for (int i = 0; i < box.indexCount; ++i) records.push_back(v[box.indices[i]]);
    }
    engine::model::SetupMeshData(mesh, kCompilerFvf, 3, 3);
    RebuildMeshFromRecords(mesh, records);
  };
  for (auto _ : state) {
    state.PauseTiming();
    engine::model::MeshData a, b;
    lattice(&a, 0);
    lattice(&b, 0.25f);
    state.ResumeTiming();
    CCSG csg;
    benchmark::DoNotOptimize(csg.PerformCSGDifference(&a, identity, &b, identity));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(CSGDifferenceOfMeshes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
