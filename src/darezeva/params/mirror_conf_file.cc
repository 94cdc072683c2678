/*
 * Hashes and prints a mirror file reference from its path and optional flag, the same two fields
 * its equality compares, so equal references hash and print alike.
 */
#include "darezeva/params/mirror_conf_file.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::params {

std::int32_t MirrorConfFile::hashCode() const {
  return platform::RecordHash("MirrorConfFile").addText(path_).addBool(optional_).result();
}

std::string MirrorConfFile::toString() const {
  return "MirrorConfFile(" + path_ + ", " + platform::printed(optional_) + ")";
}

std::ostream& operator<<(std::ostream& out, const MirrorConfFile& file) {
  return out << file.toString();
}

}  // namespace darezeva::params
