// A reference to a mirror file: its path and whether a missing file is no error.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "darezeva/internal/platform_mirror_conf_file.h"

namespace darezeva::params {

// An immutable record; `mirrors` (from its base) reads the file.
class MirrorConfFile final : public internal::PlatformMirrorConfFile {
 public:
  MirrorConfFile(std::string path, bool optional) : path_(std::move(path)), optional_(optional) {}

  [[nodiscard]] const std::string& path() const noexcept override { return path_; }
  [[nodiscard]] bool optional() const noexcept override { return optional_; }

  // 17/37 record hash over "MirrorConfFile", the path and the flag.
  [[nodiscard]] std::int32_t hashCode() const;
  // "MirrorConfFile(/etc/mirror.properties, true)".
  [[nodiscard]] std::string toString() const;
  friend bool operator==(const MirrorConfFile& a, const MirrorConfFile& b) noexcept {
    return a.path_ == b.path_ && a.optional_ == b.optional_;
  }

 private:
  std::string path_;
  bool optional_;
};

std::ostream& operator<<(std::ostream& out, const MirrorConfFile& file);

}  // namespace darezeva::params
