#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t ArraysFirstSteps(const char* fileName) {
  //! [arrays]
  // An array of ten 32-bit numbers (indices 0..9): the type code is the
  // element size x 4096 + its type number (4 x 4096 + 1 for an integer).
  constexpr int32_t kIntegers = 4 * 4096 + 1;
  engine::ArrayPointer scores = engine::DimArray(nullptr, kIntegers, 9);
  for (int32_t i = 0; i <= engine::GetArrayCount(scores); ++i)
    *reinterpret_cast<int32_t*>(scores[i]) = i * 100;  // each element through its table entry
  engine::SaveArray(fileName, scores);

  // Loaded back into an array of the same type and size.
  engine::ArrayPointer loaded = engine::DimArray(nullptr, kIntegers, 9);
  engine::LoadArray(fileName, loaded);
  const int32_t last = *reinterpret_cast<int32_t*>(loaded[9]);  // 900
  scores = engine::FreeArray(scores);
  loaded = engine::FreeArray(loaded);
  //! [arrays]
  return last;
}

}  // namespace snippets
