// Reading named entries of the runtime index module's JAR (a ZIP archive).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::jvm {

// A ZIP archive opened for reading, entry names decoded as UTF-8. Move-only; not
// thread-safe. Every failure raises JvmIndexError (jvm_index.h) with the reader's message.
class IndexJar {
 public:
  // The largest entry read into memory; an index document is a few hundred kilobytes.
  static constexpr std::size_t kMaxEntryBytes = std::size_t{64} << 20;

  // Opens `file` and reads its table of entries; raises when it is no readable ZIP
  // archive.
  [[nodiscard]] static IndexJar open(const std::filesystem::path& file);

  // Whether the archive holds a regular-file entry of exactly that name.
  [[nodiscard]] bool contains(std::string_view name) const;
  // The whole content of the entry `name`; raises when it is missing, cannot be read
  // or is larger than kMaxEntryBytes.
  [[nodiscard]] std::string read(std::string_view name) const;

 private:
  explicit IndexJar(std::filesystem::path file, std::vector<std::string> names)
      : file_(std::move(file)), names_(std::move(names)) {}

  std::filesystem::path file_;
  std::vector<std::string> names_;
};

// Opens `file` as a ZIP archive (IndexJar::open), applies `action` to it and returns
// its result; the archive is closed again whatever the action does.
template <class F>
auto withZipFile(const std::filesystem::path& file, F&& action) {
  const IndexJar jar = IndexJar::open(file);
  return action(jar);
}

}  // namespace darezeva::jvm
