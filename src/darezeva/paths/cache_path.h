// Where the artifact cache keeps the file of a URL, and the names of the partial and
// lock files beside it.
//
// A URL maps to protocol "/" [user "@"] host-and-path under the cache root, every UTF-16
// unit outside a small safe set escaped as "%" and two characters, "/" kept as the folder
// separator; "file:" URLs may instead be used in place. The mapping is pure: it reads and
// creates nothing on disk. Every file it builds under the root stays under it: a "." or
// ".." element, an empty protocol, one starting with "/" and a NUL are refused, and the
// password of a URL's user information is left out of the path (the user stays).
// Messages show a URL with its password as "****".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace darezeva::paths {

struct CachePath {
  // The local file of `url` under `cache`. With `localArtifactsShouldBeCached` false, a
  // URL starting with "file:/" is its own file (a valid URI is decoded; another text
  // loses "file://" or "file:" and is taken literally). Otherwise the file is
  // cache/protocol/[user@]rest escaped, the rest being the URL after its first ":" and
  // its leading "/", ".directory" added when it ends with "/". Raises
  // platform::MalformedUrlError "No protocol found in URL <url>" and "URL <url> doesn't
  // contain an absolute path"; std::invalid_argument "<url> contains at least one
  // redundant path element", for an empty protocol or one starting with "/", for a URL
  // that names the protocol folder itself ("https:/"), for a NUL, and for a "file:" URI
  // with an authority, a query or a fragment.
  [[nodiscard]] static std::filesystem::path localFile(std::string_view url,
                                                       const std::filesystem::path& cache,
                                                       const std::optional<std::string>& user,
                                                       bool localArtifactsShouldBeCached);

  // The partial file of a transfer into `file`: "." + name + ".part" beside it.
  [[nodiscard]] static std::filesystem::path temporaryFile(const std::filesystem::path& file);
  // The cross-process lock file of `file`: name + ".lock" beside it.
  [[nodiscard]] static std::filesystem::path lockFile(const std::filesystem::path& file);

  // `text` with each UTF-16 unit that is one of the 14 characters " %$&+,:;=?@<>#" or
  // of value 129 or more replaced by "%", the character of unit / 16 and that of
  // unit % 16 ("0" to "9", then "A" onwards: 256 gives "%G0"); other units unchanged.
  [[nodiscard]] static std::string escape(std::string_view text);
};

}  // namespace darezeva::paths
