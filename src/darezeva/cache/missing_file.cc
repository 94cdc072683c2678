/*
 * Tells a missing file by the error's dynamic type alone, never by its message text.
 */
#include "darezeva/cache/missing_file.h"

namespace darezeva::cache {

bool isNoSuchFile(const ArtifactError& error) noexcept {
  return dynamic_cast<const ArtifactError::NotFound*>(&error) != nullptr ||
         dynamic_cast<const ArtifactError::Forbidden*>(&error) != nullptr;
}

}  // namespace darezeva::cache
