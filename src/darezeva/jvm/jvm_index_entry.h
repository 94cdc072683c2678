// One runtime of the runtime index, as a lookup yields it: the platform it was looked up
// for, the distribution and version, and the archive to download.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "darezeva/cache/archive_type.h"
#include "platform/record.h"

namespace darezeva::jvm {

// An immutable value; structural equality.
class JvmIndexEntry {
 public:
  JvmIndexEntry(std::string os, std::string architecture, std::string name, std::string version,
                cache::ArchiveType archiveType, std::string url)
      : os_(std::move(os)),
        architecture_(std::move(architecture)),
        name_(std::move(name)),
        version_(std::move(version)),
        archiveType_(archiveType),
        url_(std::move(url)) {}

  const std::string& os() const noexcept { return os_; }
  const std::string& architecture() const noexcept { return architecture_; }
  // The distribution name as requested, without the index's name prefix.
  const std::string& name() const noexcept { return name_; }
  // The version key of the index, not the request.
  const std::string& version() const noexcept { return version_; }
  const cache::ArchiveType& archiveType() const noexcept { return archiveType_; }
  const std::string& url() const noexcept { return url_; }

  // "JvmIndexEntry(os, architecture, name, version, archive type, url)".
  std::string toString() const;
  std::int32_t hashCode() const noexcept;
  friend bool operator==(const JvmIndexEntry& a, const JvmIndexEntry& b) = default;

  static constexpr std::string_view productPrefix() noexcept { return "JvmIndexEntry"; }
  static constexpr int productArity() noexcept { return 6; }
  platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, os_, architecture_, name_, version_, archiveType_, url_);
  }

 private:
  std::string os_;
  std::string architecture_;
  std::string name_;
  std::string version_;
  cache::ArchiveType archiveType_;
  std::string url_;
};

std::ostream& operator<<(std::ostream& out, const JvmIndexEntry& entry);

}  // namespace darezeva::jvm
