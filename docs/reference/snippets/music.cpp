#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t MusicFirstSteps(const char* fileName) {
  //! [music]
  // A piece from a file as music 1, looped at half its volume.
  engine::LoadMusic(fileName, 1);
  if (engine::MusicExist(1) == 0) return engine::GetRunTimeError();  // not loaded: why
  engine::SetMusicVolume(1, 50);
  engine::LoopMusic(1);
  const int32_t looping = engine::MusicLooping(1);  // 1
  engine::StopMusic(1);
  engine::DeleteMusic(1);
  //! [music]
  return looping;
}

}  // namespace snippets
