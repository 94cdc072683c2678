// What counts as an answer that a file does not exist.
#pragma once

#include "darezeva/cache/artifact_error.h"

namespace darezeva::cache {

// Whether `error` says the server holds no such file: not found, or forbidden, which
// stores that may not be listed answer for a key they do not hold. The file operation takes
// a checksum file so answered as missing; the artifact itself so answered stays an error.
[[nodiscard]] bool isNoSuchFile(const ArtifactError& error) noexcept;

}  // namespace darezeva::cache
