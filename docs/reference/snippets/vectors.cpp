#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

float VectorsFirstSteps() {
  //! [vectors]
  // Ids are the program's own numbers; a result's id is made first, as an
  // operand's is. Angles are radians.
  for (int32_t id : {1, 2, 3, 5}) engine::CreateVector3(id);
  engine::SetVector3(1, 1, 0, 0);        // x
  engine::SetVector3(2, 0, 1, 0);        // y
  engine::CrossProductVector3(3, 1, 2);  // (0, 0, 1): the z axis
  engine::CreateMatrix(4);
  engine::RotateYMatrix(4, 3.14159265f / 2);     // a quarter turn about y
  engine::TransformVectorCoordinates3(5, 3, 4);  // z turned onto x: (1, 0, 0)
  const float x = engine::GetXVector3(5);        // 1
  for (int32_t id : {1, 2, 3, 5}) engine::DeleteVector3(id);
  engine::DeleteMatrix(4);
  //! [vectors]
  return x;
}

}  // namespace snippets
