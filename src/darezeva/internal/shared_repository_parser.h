// The named forms of repository strings: well-known names ("central", "jitpack", ...),
// names with an argument ("sonatype:" + a repository name, ...), Ivy layouts ("ivy:" +
// artifact pattern, optionally "|" + metadata pattern), and, for every other text, a
// Maven repository rooted at the text itself. Names and prefixes are compared exactly
// and case-sensitively; nothing is trimmed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "darezeva/core/repository.h"
#include "darezeva/util/either.h"

namespace darezeva::internal {

struct SharedRepositoryParser {
  using RepositoryPtr = std::shared_ptr<const core::Repository>;

  // The repository a text names, without any check of its location. Fails only for an
  // "ivy:" text whose patterns do not read, with the pattern reader's message. Keeps no
  // state; thread-safe.
  [[nodiscard]] static util::Either<std::string, RepositoryPtr> repository(std::string_view text);
};

}  // namespace darezeva::internal
