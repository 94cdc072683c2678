// Repository strings: the names of the local repositories ("ivy2Local", "ivy2Cache",
// "m2Local", each also in one lower-case spelling), then the named forms of
// SharedRepositoryParser, then a check of the repository's location.
//
// The location (a Maven repository's root, an Ivy repository's leading constant artifact
// text) must be a URL the cache serves, or a text with a "/" that can be a folder: one
// that names nothing yet or a folder (it is tested against the working folder and kept
// as written). User information in a URL ("user:password@" before the host) is moved out
// of the location into the repository's credentials, its percent escapes decoded. A URL
// whose user information would hold a "/", "?" or "#" (a ":" before the first of them,
// no "@" before it and an "@" after it) is refused: the secret would otherwise end up in
// the host and path. An Ivy metadata pattern is not checked and keeps any user
// information it holds.
//
// Errors: "Error parsing URL " + location + " (" + the URL parser's reason + ")",
// followed by ", and " + location + " not a directory" for a path naming an existing
// file that is no folder; "Error parsing URL " + scheme + "://****@" + what follows the
// last "@" + " (its user information holds a \"/\", \"?\" or \"#\" that is not
// percent-encoded: write them as %2F, %3F and %23, and an \"@\" of the path as %40)";
// or the Ivy pattern reader's message. A password in a location shows as "****" in them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "darezeva/core/repository.h"
#include "darezeva/util/either.h"

namespace darezeva::internal {

struct PlatformRepositoryParser {
  using RepositoryPtr = std::shared_ptr<const core::Repository>;

  // The repository of one repository string, or the error. Reads the file system only to
  // test a location that is not a URL (and the local repositories' properties on their
  // first use); thread-safe.
  [[nodiscard]] static util::Either<std::string, RepositoryPtr> repository(std::string_view text);

  // The location check alone on a repository of the named forms: the repository,
  // unchanged or with its URL user information moved into its credentials, or the error.
  [[nodiscard]] static util::Either<std::string, RepositoryPtr> checkLocation(
      const RepositoryPtr& repository);
};

}  // namespace darezeva::internal
