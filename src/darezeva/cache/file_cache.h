// The artifact file cache: where the file of a URL lives for a given user, and the
// auxiliary files that keep side data of a cached file (checksums sent by the server,
// persisted digests, the links of a directory page).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace darezeva::cache {

class FileCache {
 public:
  // The file of `url` under `location`, in the folder of `user` when one is given
  // (paths::CachePath::localFile, with what it raises). Pure: touches nothing on disk.
  [[nodiscard]] static std::filesystem::path localFile0(std::string_view url,
                                                        const std::filesystem::path& location,
                                                        const std::optional<std::string>& user,
                                                        bool localArtifactsShouldBeCached);

  // "." + the name of `file` + "__": how every auxiliary file of `file` starts.
  [[nodiscard]] static std::string auxiliaryFilePrefix(const std::filesystem::path& file);
  // The auxiliary file of `file` for `key`, beside it: the prefix, then the key
  // lower-cased (root locale) without its "-" ("SHA-1" gives ".lib.jar__sha1").
  [[nodiscard]] static std::filesystem::path auxiliaryFile(const std::filesystem::path& file,
                                                           std::string_view key);
  // Deletes every entry of the folder of `file` whose name starts with its auxiliary
  // prefix, links themselves rather than what they point to. A deletion that fails is
  // passed over, and a folder that cannot be listed deletes nothing; never raises.
  static void clearAuxiliaryFiles(const std::filesystem::path& file) noexcept;
};

}  // namespace darezeva::cache
