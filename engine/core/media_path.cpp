/*
 * Holds a name in a fixed-size buffer that the core's callbacks rewrite in place, so the
 * destructor hands encipherFile the path as decipherFile left it.
 */
#include "engine/core/media_path.h"

#include <cstring>

namespace engine {

ScopedMediaPath::ScopedMediaPath(const CoreData* core, const char* name, size_t capacity, Resolve resolve)
    : core_(core), path_(capacity < 1 ? 1 : capacity, '\0') {
  // The buffer starts zero-filled and its last byte is not copied over, so a cut name stays
  // terminated.
  if (name != nullptr) std::memcpy(path_.data(), name, strnlen(name, path_.size() - 1));
  if (core_ == nullptr) return;
  if (resolve == Resolve::kMediaFolder && core_->resolveMediaPath) core_->resolveMediaPath(path_.data(), path_.size());
  if (core_->decipherFile) core_->decipherFile(path_.data(), path_.size());
}

ScopedMediaPath::~ScopedMediaPath() {
  if (core_ != nullptr && core_->encipherFile) core_->encipherFile(path_.data(), path_.size());
}

}  // namespace engine
