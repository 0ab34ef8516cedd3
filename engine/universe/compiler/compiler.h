// The staged compiler over one or two engine meshes: it reads their
// triangles into polygon meshes, optionally removes the surfaces lying
// inside the other mesh (hidden-surface removal), optionally builds one BSP
// tree over what is left, and writes triangles of vertex records into its
// output. Stages 2, 4, 5 and 6 do no work: a set flag only records the stage
// number. The CSG operations are its users.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/model/object_data.h"
#include "engine/universe/compiler/bsp_tree.h"

namespace engine::compiler {

struct HSRStats {
  int meshes = 0, polygonsIn = 0, polygonsOut = 0, polygonsRemoved = 0;
};

// Option blocks 1, 3 and 4: only their first byte (the stage flag) is read.
struct StageTwoOptions {
  bool flag = false;
  int value = 2;
  bool second = true;
  float values[3] = {0, 0, 0};
  int last = -1;
};
struct StageFourOptions {
  bool flag = true;
  uint8_t value = 1;
};
struct StageFiveOptions {
  bool flag = true;
  uint8_t values[2] = {0, 2};
};

struct CompileStats {
  int meshes = 0, polygons = 0, spare[2] = {0, 0};
};

class cCompiler;

class cProcessHSR {
 public:
  cProcessHSR() = default;
  cProcessHSR(const cProcessHSR&) = delete;
  cProcessHSR& operator=(const cProcessHSR&) = delete;
  virtual ~cProcessHSR();

  void SetHSROption(bool option) { option_ = option; }
  void SetHSRCompiler(cCompiler* compiler) { compiler_ = compiler; }
  void SetHSRStats(HSRStats* stats) { stats_ = stats; }
  cMesh* GetHSRResult() const { return result_; }
  // The meshes are not owned.
  bool AddHSRMesh(cMesh* mesh);
  // 0, or 1 when out of memory (the result is then gone).
  int ProcessHSR();
  // Empties the list and forgets the result without deleting it.
  void ClearHSR();

 private:
  std::vector<cMesh*> meshes_;
  cMesh* result_ = nullptr;
  bool option_ = true;
  cCompiler* compiler_ = nullptr;
  HSRStats* stats_ = nullptr;
};

class cCompiler {
 public:
  std::vector<cMesh*> meshes;  // owned; stages may leave null entries
  bool hsrStage = true;        // option block 0: stage 1
  StageTwoOptions stageTwo;    // option block 1
  BSPTreeOptions bspOptions;   // option block 2: stage 3 and the tree's options
  StageFourOptions stageFour;  // option block 3
  StageFiveOptions stageFive;  // option block 4
  bool stageSix = true;        // option block 5
  CompileStats compileStats;   // statistics -1
  HSRStats hsrStats;           // statistics 0
  std::array<int, 3> stageTwoStats{};
  BSPTreeStats bspStats;  // statistics 2
  std::array<int, 2> stageFourStats{};
  std::array<int, 4> stageFiveStats{}, stageSixStats{};
  int busy = 0;
  int currentStage = 0;
  cBSPTree* tree = nullptr;  // owned: the BSP stage's tree
  // Triangles, three records each.
  std::vector<CompilerVertex> output;
  int outputCount = 0;

  cCompiler() = default;
  cCompiler(const cCompiler&) = delete;
  cCompiler& operator=(const cCompiler&) = delete;
  virtual ~cCompiler();

  // The matrices are not used: callers move the meshes into world space
  // first. False for an A that is not a triangle list, an index outside a
  // mesh's vertices, or no memory (nothing is then held).
  bool CompileMeshes(model::MeshData* a, const model::Matrix& matrixA, model::MeshData* b,
                     const model::Matrix& matrixB);
  // Per leaf (each leaf's faces, a face once per leaf listing it) or every
  // face not removed. False when out of memory (the output is then empty).
  bool BuildCompilerOutput(bool perLeaf);
  // The other tree's faces marked by where they end in this compiler's tree
  // (keep: those in its solid and on its surface removed; else those in its
  // empty space and on its surface facing the same way). False only when
  // memory ran out on the way.
  bool ClipCompilerTree(cBSPTree* other, bool keep);
  void ReleaseCompiler();
  int SetCompilerOption(int block, const void* data);
  int GetCompilerOption(int block, void* data) const;
  void GetCompilerStats(int block, void* data) const;

 private:
  bool ReadMesh(model::MeshData* mesh);
  bool RunHSRStage();
  bool RunBSPStage();
};

}  // namespace engine::compiler
