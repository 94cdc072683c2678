// The reading of a mirror file reference: the mirrors of the properties file it names
// (paths::Mirror's format), in the order their declarations first occur in the file.
#pragma once

#include <string>
#include <vector>

#include "darezeva/params/mirror.h"

namespace darezeva::internal {

class PlatformMirrorConfFile {
 public:
  virtual ~PlatformMirrorConfFile() = default;

  // The mirror file's path.
  [[nodiscard]] virtual const std::string& path() const noexcept = 0;
  // Whether a path that names no regular file gives no mirrors instead of an error.
  [[nodiscard]] virtual bool optional() const noexcept = 0;

  // The file's mirrors, read anew at each call: type "maven" a MavenMirror, "tree" a
  // TreeMirror. Raises what paths::Mirror::parseConfFile raises ("Parsing " + path around
  // a malformed table, "Mirror file " + path + " not found" for a missing file that is
  // not optional, the read's platform::IoError); a bad file gives none of its mirrors.
  [[nodiscard]] std::vector<params::Mirror::Ptr> mirrors() const;
};

}  // namespace darezeva::internal
