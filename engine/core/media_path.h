// The path a loader of a media file reads: the caller's name copied into a
// buffer of its own (cut to fit), looked for in the media folder, and
// deciphered (a ciphered file is read through a private deciphered copy);
// when the scope ends the copy is removed again (encipher). Every loader of
// images, bitmaps, sounds, music, libraries and models takes these steps in
// this order.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/core_data.h"

namespace engine {

class ScopedMediaPath {
 public:
  enum class Resolve { kMediaFolder, kAsGiven };

  // The steps are the core record's callbacks, each skipped while not set
  // (all of them without a core record). capacity counts the terminator.
  ScopedMediaPath(const CoreData* core, const char* name, size_t capacity, Resolve resolve = Resolve::kMediaFolder);
  ~ScopedMediaPath();
  ScopedMediaPath(const ScopedMediaPath&) = delete;
  ScopedMediaPath& operator=(const ScopedMediaPath&) = delete;

  const char* c_str() const { return path_.data(); }
  char* data() { return path_.data(); }

 private:
  const CoreData* core_;
  std::vector<char> path_;
};

}  // namespace engine
