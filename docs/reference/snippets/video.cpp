#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t VideoFirstSteps(const char* fileName) {
  //! [video]
  // A video file as animation 1, played at the top left of the screen.
  engine::LoadAnimation(fileName, 1);
  if (engine::AnimationExist(1) == 0) return engine::GetRunTimeError();  // not loaded: why
  engine::PlayAnimation(1, 0, 0);
  const int32_t width = engine::GetAnimationWidth(1);  // the video's own width
  engine::StopAnimation(1);
  engine::DeleteAnimation(1);
  //! [video]
  return width;
}

}  // namespace snippets
