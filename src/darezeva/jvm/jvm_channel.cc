/*
 * Works out the running machine's operating system, C library and CPU architecture under the names
 * the index uses, and builds index modules and channels from them. System properties go through
 * the pure rules osFor and architectureFor; for a Linux name, osFor also asks for the result of
 * detectMusl. The answers are cached in one PlatformNames object whose mutex is held while a
 * missing answer is computed, so concurrent first callers wait rather than probe twice.
 * Unrecognized platforms stay error values up to defaultOs and defaultArchitecture, which turn
 * them into exceptions.
 */
#include "darezeva/jvm/jvm_channel.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/command_runner.h"
#include "platform/hashing.h"
#include "platform/io_error.h"
#include "platform/printing.h"
#include "platform/system_properties.h"
#include "platform/unicode.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;

// What a probe printed (standard error merged in) and how it ended.
struct ProbeResult {
  int exitStatus;
  std::string output;
};

// Runs a probe program; nothing when it cannot be started or read.
std::optional<ProbeResult> tryRun(const MuslProbes& probes, std::vector<std::string> argv) {
  // A program that runs and exits with a non-zero status still yields a result; nothing is
  // returned just for an IoError. detectMusl depends on this difference, because it also accepts
  // exit status 1 from "ldd".
  platform::Command command;
  command.argv = std::move(argv);
  command.searchPath = probes.searchPath;
  // musl's "ldd" prints its name on standard error, so without merging, the search for "musl" in
  // the output would miss it.
  command.errors = platform::CommandErrors::kMerge;
  try {
    platform::CommandResult result = platform::runCommand(command);
    return ProbeResult{result.exitStatus, std::move(result.output)};
  } catch (const platform::IoError&) {
    return std::nullopt;
  }
}

// The names of a folder's direct entries, or nothing when it is not a folder (links
// followed). A folder that cannot be listed raises.
std::optional<std::vector<std::string>> entryNames(const std::string& folder) {
  std::error_code ignored;
  // The error-code form makes a missing path count as "not a folder" instead of throwing. The
  // iterator below is the throwing form, so an unreadable folder raises.
  if (!fs::is_directory(folder, ignored)) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

bool anyContains(const std::vector<std::string>& names, std::string_view part) {
  for (const std::string& name : names) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

// The three process-wide values and the one lock they share.
struct PlatformNames {
  std::mutex mutex;
  // Empty means not computed yet. An error text is stored like a name, so an unrecognized system
  // is not examined again.
  std::optional<util::Either<std::string, std::string>> os;
  std::optional<util::Either<std::string, std::string>> architecture;
  // The outer level says whether the test has run, the inner one what it found. An undecided
  // result is therefore remembered too.
  std::optional<std::optional<bool>> musl;

  // Under `mutex`.
  std::optional<bool> muslLocked() {
    // If detectMusl throws, the assignment does not happen and the next call probes again.
    if (!musl) musl = JvmChannel::detectMusl(MuslProbes{});
    return *musl;
  }
};

PlatformNames& platformNames() {
  // Leaving the object alive keeps its mutex usable by code that runs during static destruction.
  static PlatformNames* const names = new PlatformNames();  // never destroyed
  return *names;
}

}  // namespace

// Expects lower-cased text and matches substrings: "mac os x" gives kMac, while "darwin" contains
// none of the three words and gives kUnknown.
JvmChannel::OsFamily JvmChannel::osFamily(const std::string& lowerName) {
  if (lowerName.find("windows") != std::string::npos) return OsFamily::kWindows;
  if (lowerName.find("linux") != std::string::npos) return OsFamily::kLinux;
  if (lowerName.find("mac") != std::string::npos) return OsFamily::kMac;
  return OsFamily::kUnknown;
}

std::string JvmChannel::lowerCased(const std::string& text) { return platform::toLowerCase(text); }

util::Either<std::string, std::string> JvmChannel::architectureFor(
    const std::optional<std::string>& osArch) {
  // Unlike the system name, the architecture must match whole: "AMD64" becomes "amd64", but
  // "armv7l" ends in the error text.
  const std::string lower = osArch ? lowerCased(*osArch) : std::string();
  if (osArch) {
    if (lower == "x86_64" || lower == "amd64") return "amd64";
    if (lower == "aarch64" || lower == "arm64") return "arm64";
    if (lower == "arm") return "arm";
  }
  return std::unexpected("Unrecognized CPU architecture: " + lower);
}

std::optional<bool> JvmChannel::detectMusl(const MuslProbes& probes) {
  if (std::optional<ProbeResult> getconf = tryRun(probes, {"getconf", "GNU_LIBC_VERSION"})) {
    // Success settles for the GNU library. A failure proves nothing about musl, so the next probe
    // follows.
    if (getconf->exitStatus == 0) return false;
  }
  if (std::optional<ProbeResult> ldd = tryRun(probes, {"ldd", "--version"})) {
    if ((ldd->exitStatus == 0 || ldd->exitStatus == 1) &&
        ldd->output.find("musl") != std::string::npos) {
      return true;
    }
  }
  if (std::optional<std::vector<std::string>> lib = entryNames(probes.libFolder)) {
    // Tested before the musl names, so a folder holding both "x86_64-linux-gnu" and
    // "ld-musl-x86_64.so.1" counts as a GNU system.
    if (anyContains(*lib, "-linux-gnu")) return false;
    if (anyContains(*lib, "libc.musl-") || anyContains(*lib, "ld-musl-")) return true;
  }
  if (std::optional<std::vector<std::string>> sbin = entryNames(probes.sbinFolder)) {
    if (anyContains(*sbin, "glibc")) return false;
  }
  // osFor treats undecided as not musl and answers "linux".
  return std::nullopt;
}

util::Either<std::string, std::string> JvmChannel::currentOs() {
  PlatformNames& names = platformNames();
  std::lock_guard lock(names.mutex);
  if (!names.os) {
    // The callback runs while the lock is held, so it must use muslLocked: isMusl would lock the
    // same non-recursive mutex again.
    names.os = osFor(platform::SystemProperties::global().get("os.name"),
                     [&names] { return names.muslLocked(); });
  }
  return *names.os;
}

util::Either<std::string, std::string> JvmChannel::currentArchitecture() {
  PlatformNames& names = platformNames();
  std::lock_guard lock(names.mutex);
  if (!names.architecture) {
    names.architecture = architectureFor(platform::SystemProperties::global().get("os.arch"));
  }
  return *names.architecture;
}

std::optional<bool> JvmChannel::isMusl() {
  PlatformNames& names = platformNames();
  std::lock_guard lock(names.mutex);
  return names.muslLocked();
}

std::string JvmChannel::defaultOs() {
  util::Either<std::string, std::string> os = currentOs();
  if (!os) throw std::runtime_error(os.error());
  return *os;
}

std::string JvmChannel::defaultArchitecture() {
  util::Either<std::string, std::string> architecture = currentArchitecture();
  if (!architecture) throw std::runtime_error(architecture.error());
  return *architecture;
}

core::Module JvmChannel::centralModule(std::string_view os, std::string_view architecture) {
  std::string name = "index-";
  name += os;
  name += '-';
  name += architecture;
  // For example, "linux-musl" and "amd64" give the name "index-linux-musl-amd64".
  return core::Module::apply(core::Organization(kIndexOrganization), core::ModuleName(name));
}

core::Module JvmChannel::centralModule() {
  // Kept as a separate statement because argument evaluation order is unspecified: when both names
  // are unrecognized, the operating system's error is the one raised.
  const std::string os = defaultOs();
  return centralModule(os, defaultArchitecture());
}

JvmChannel::FromModule JvmChannel::module(const core::Module& module, std::string version) {
  return FromModule(module, version::VersionConstraint::Lazy(std::move(version)));
}

std::string JvmChannel::FromModule::toString() const {
  return platform::printRecord(productPrefix(), module_, version_);
}

std::int32_t JvmChannel::FromModule::hashCode() const noexcept {
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, productPrefix(),
                                             {module_.hashCode(), version_.hashCode()});
}

std::ostream& operator<<(std::ostream& out, const JvmChannel::FromModule& channel) {
  return out << channel.toString();
}

}  // namespace darezeva::jvm
