/*
 * Describes the running machine from uname, probed on the first call of OsDescriptor::current and
 * shared by later callers.
 */
#include "platform/os.h"

#include <sys/utsname.h>

#include <string_view>

namespace platform {
namespace {

// The architecture names the rest of the system expects ("os.arch" style).
std::string archName(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "amd64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    return "x86";
  }
  if (machine == "arm64") return "aarch64";
  return std::string(machine);
}

OsDescriptor probe() {
  OsDescriptor d;
  struct utsname u {};
  if (uname(&u) == 0) {
    const std::string_view sys = u.sysname;
    // Renamed so that isMac, which tests for the prefix "Mac", recognises it.
    d.name = sys == "Darwin" ? "Mac OS X" : std::string(sys);
    d.arch = archName(u.machine);
    d.version = u.release;
  } else {
    // When uname fails, isLinux still holds and the version stays empty.
    d.name = "Linux";
    d.arch = "unknown";
  }
  return d;
}

}  // namespace

const OsDescriptor& OsDescriptor::current() {
  static const OsDescriptor* const d = new OsDescriptor(probe());  // never destroyed
  return *d;
}

}  // namespace platform
