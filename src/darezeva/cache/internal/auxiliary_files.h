// The auxiliary files of a cached file: its side data (checksums sent by the server,
// persisted digests, the links of a folder page) kept beside it under names that start
// with "." + its name + "__", so that they go away with it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace darezeva::cache::internal {

// "." + the name of `file` + "__": how every auxiliary file of `file` starts.
[[nodiscard]] std::string auxiliaryFilePrefix(const std::filesystem::path& file);
// The auxiliary file of `file` for `key`, beside it: the prefix, then the key lower-cased
// (root locale) without its "-" ("SHA-1" gives ".lib.jar__sha1").
[[nodiscard]] std::filesystem::path auxiliaryFile(const std::filesystem::path& file,
                                                  std::string_view key);
// Deletes every entry of the folder of `file` whose name starts with its auxiliary prefix,
// links themselves rather than what they point to. A deletion that fails is passed over,
// and a folder that cannot be listed deletes nothing; never raises.
void clearAuxiliaryFiles(const std::filesystem::path& file) noexcept;

}  // namespace darezeva::cache::internal
