// The operating system as the rest of the system sees it: a plain descriptor, so that
// OS-dependent rules are pure functions of it and the Windows and macOS rules can be
// tested on Linux.
#pragma once

#include <string>

namespace platform {

struct OsDescriptor {
  std::string name;     // as "os.name": "Linux", "Mac OS X", "Windows 10", ...
  std::string arch;     // as "os.arch": "amd64", "aarch64", "x86", ...
  std::string version;  // as "os.version": the kernel release on Linux

  bool isWindows() const { return name.starts_with("Windows"); }
  bool isMac() const { return name.starts_with("Mac"); }
  bool isLinux() const { return name == "Linux"; }

  // The descriptor of the machine this process runs on.
  static const OsDescriptor& current();
};

}  // namespace platform
