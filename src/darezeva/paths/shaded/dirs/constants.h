// The operating-system family that decides which rule places an application's per-user
// directories, taken from the "os.name" system property.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace darezeva::paths::shaded::dirs {

// An operation this system does not support.
class UnsupportedOperationException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An operating system whose family is none of the known ones:
// "directories are not supported on <os.name>".
class UnsupportedOperatingSystemException : public UnsupportedOperationException {
 public:
  using UnsupportedOperationException::UnsupportedOperationException;
};

// The families, each with its one-character code; Linux, the BSDs, SunOS, IBM i and AIX
// follow the XDG rule.
enum class Family : char {
  kLinux = 'l',
  kMacOs = 'm',
  kWindows = 'w',
  kBsd = 'b',
  kSolaris = 's',
  kIbmi = 'i',
  kAix = 'a',
};

// An operating system as "os.name" names it.
class OperatingSystem {
 public:
  // The family of `name`: the first of "linux", "mac", "windows", "bsd", "sunos",
  // "os/400" or "os400", "aix" that the name, lower-cased with locale-independent
  // rules, contains; none when it contains none of them.
  explicit OperatingSystem(std::string name);

  const std::string& name() const noexcept { return name_; }
  const std::optional<Family>& familyOpt() const noexcept { return family_; }
  // The family; raises UnsupportedOperatingSystemException without one.
  Family family() const;
  bool isXdg() const { return family() != Family::kMacOs && family() != Family::kWindows; }

 private:
  std::string name_;
  std::optional<Family> family_;
};

class Constants {
 public:
  Constants() = delete;
  // The operating system of this process, from the global "os.name" at first use; it
  // never changes afterwards.
  static const OperatingSystem& current();
};

}  // namespace darezeva::paths::shaded::dirs
