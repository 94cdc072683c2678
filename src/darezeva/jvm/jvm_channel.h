// Where the runtime index comes from, and the machine named in the index's vocabulary:
// the operating systems "linux", "linux-musl", "darwin", "windows" and the architectures
// "amd64", "arm64", "arm".
//
// The machine's names are worked out once per process, on first use, under one
// process-wide lock; telling musl-based Linux systems from those on the GNU C library
// may run "getconf" and "ldd" (looked up on PATH without empty or relative entries) and
// list "/lib" and "/usr/sbin" while that lock is held.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "darezeva/core/module.h"
#include "darezeva/util/either.h"
#include "darezeva/version/version_constraint.h"
#include "platform/record.h"

namespace darezeva::jvm {

// The environment of the musl test: where its probes are looked up and which folders it
// lists. The defaults are the machine's own.
struct MuslProbes {
  // The ":"-separated folders "getconf" and "ldd" are looked up in; this process's "PATH"
  // when absent.
  std::optional<std::string> searchPath;
  std::string libFolder = "/lib";
  std::string sbinFolder = "/usr/sbin";
};

class JvmChannel {
 public:
  class FromModule;

  // The organisation of the runtime-index modules.
  static constexpr std::string_view kIndexOrganization = "com.quenfol.jvm";

  // The operating system's name, or the error text "Unrecognized OS: " followed by the
  // lower-cased "os.name" (nothing after the blank when it is not set). Computed once
  // per process from the global system properties; a computation that raises (a folder
  // of the musl test that cannot be listed) stores nothing and is tried again next time.
  [[nodiscard]] static darezeva::util::Either<std::string, std::string> currentOs();
  // The architecture's name, or the error text "Unrecognized CPU architecture: "
  // followed by the lower-cased "os.arch" (nothing when it is not set). Computed once.
  [[nodiscard]] static darezeva::util::Either<std::string, std::string> currentArchitecture();
  // Whether this system is built on musl (true), on the GNU C library (false), or
  // undecided (absent). Computed once, and only when asked or when currentOs meets Linux;
  // raises the folder listing's std::filesystem::filesystem_error and stores nothing.
  [[nodiscard]] static std::optional<bool> isMusl();

  // currentOs's name; raises std::runtime_error with its error text.
  [[nodiscard]] static std::string defaultOs();
  // currentArchitecture's name; raises std::runtime_error with its error text.
  [[nodiscard]] static std::string defaultArchitecture();

  // The index module of a platform: the index organisation, the name "index-" + os + "-"
  // + architecture, no attributes.
  [[nodiscard]] static core::Module centralModule(std::string_view os,
                                                  std::string_view architecture);
  // The index module of this machine; raises as defaultOs and defaultArchitecture do.
  [[nodiscard]] static core::Module centralModule();
  // The channel of `module` at the constraint of `version`, parsed on first use.
  [[nodiscard]] static FromModule module(const core::Module& module, std::string version);

  // The rules behind the process-wide values, for any inputs. `osName` and `osArch` are
  // the values of "os.name" and "os.arch"; `musl` is asked only for a Linux name.
  template <class Musl>
  [[nodiscard]] static darezeva::util::Either<std::string, std::string> osFor(
      const std::optional<std::string>& osName, Musl&& musl);
  [[nodiscard]] static darezeva::util::Either<std::string, std::string> architectureFor(
      const std::optional<std::string>& osArch);
  // The musl test, run afresh over `probes`: the first decisive step wins.
  [[nodiscard]] static std::optional<bool> detectMusl(const MuslProbes& probes);

 private:
  // The lower-cased name when it names Windows, Linux or macOS by containment.
  enum class OsFamily : std::uint8_t { kWindows, kLinux, kMac, kUnknown };
  static OsFamily osFamily(const std::string& lowerName);
  static std::string lowerCased(const std::string& text);
};

// The index held by a module at a version constraint: the only kind of channel.
// Immutable; structural equality.
class JvmChannel::FromModule {
 public:
  FromModule(core::Module module, version::VersionConstraint version)
      : module_(std::move(module)), version_(std::move(version)) {}

  const core::Module& module() const noexcept { return module_; }
  const version::VersionConstraint& version() const noexcept { return version_; }

  // "FromModule(" + module's printed form + ", " + constraint's printed form + ")".
  std::string toString() const;
  std::int32_t hashCode() const noexcept;
  friend bool operator==(const FromModule& a, const FromModule& b) noexcept {
    return a.module_ == b.module_ && a.version_ == b.version_;
  }

  static constexpr std::string_view productPrefix() noexcept { return "FromModule"; }
  static constexpr int productArity() noexcept { return 2; }
  platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, module_, version_);
  }

 private:
  core::Module module_;
  version::VersionConstraint version_;
};

std::ostream& operator<<(std::ostream& out, const JvmChannel::FromModule& channel);

template <class Musl>
darezeva::util::Either<std::string, std::string> JvmChannel::osFor(
    const std::optional<std::string>& osName, Musl&& musl) {
  if (!osName) return std::unexpected(std::string("Unrecognized OS: "));
  const std::string lower = lowerCased(*osName);
  switch (osFamily(lower)) {
    case OsFamily::kWindows:
      return "windows";
    case OsFamily::kLinux:
      return musl().value_or(false) ? "linux-musl" : "linux";
    case OsFamily::kMac:
      return "darwin";
    case OsFamily::kUnknown:
      break;
  }
  return std::unexpected("Unrecognized OS: " + lower);
}

}  // namespace darezeva::jvm
