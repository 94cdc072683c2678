#include "darezeva/paths/util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>

#include "darezeva/jniutils/windows_queries.h"
#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/lazy.h"
#include "platform/system_properties.h"
#include "platform/terminal.h"
#include "platform/unicode.h"

namespace darezeva::paths {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return platform::compareUtf16IgnoreCase(a, b) == 0;
}

// A decision that is unknown (-1) or kept (0, 1); stored without a lock, as concurrent
// first computations agree.
class KeptDecision {
 public:
  template <class Compute>
  bool get(Compute&& compute) {
    const int kept = value_.load(std::memory_order_acquire);
    if (kept >= 0) return kept == 1;
    const bool decided = compute();
    value_.store(decided ? 1 : 0, std::memory_order_release);
    return decided;
  }

 private:
  std::atomic<int> value_{-1};
};

KeptDecision& ansiDecision() {
  static auto* const d = new KeptDecision;
  return *d;
}

KeptDecision& jniDecision() {
  static auto* const d = new KeptDecision;
  return *d;
}

}  // namespace

namespace {

platform::ComputationCounter folderCreations;

bool isFolder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` from its deepest folder that exists down: a new folder whose parent is
// there costs one mkdir, where asking for every level from the root costs one per level
// (and a look at each that exists). False, having created only folders that the walk
// from the root creates too, on anything but a missing parent or a folder already there:
// that walk then tells what stands in the way.
bool createFromDeepestFolder(const std::filesystem::path& path) {
  folderCreations.add();
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  if (error == EEXIST) return isFolder(path);
  if (error != ENOENT) return false;
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path || !createFromDeepestFolder(parent)) return false;
  folderCreations.add();
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(path));
}

}  // namespace

std::size_t Util::folderCreations() noexcept { return darezeva::paths::folderCreations.count(); }

void Util::createDirectories(const std::filesystem::path& path) {
  // Mostly the folder is there already: one look, which takes no folder's lock, where
  // asking to create every level locks each parent in turn (the cache root's and the
  // system's temporary folder among them, which every process shares).
  if (!path.empty() && isFolder(path)) return;
  if (!path.empty() && createFromDeepestFolder(path)) return;
  std::filesystem::path current;
  for (const std::filesystem::path& part : path) {
    current /= part;
    if (current == current.root_path() || part.empty()) continue;
    darezeva::paths::folderCreations.add();
    if (::mkdir(current.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST) {
      if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    }
    throw platform::IoError::fromErrno(current.string(), error);
  }
}

bool Util::useAnsiOutput() {
  return ansiDecision().get([] { return computeUseAnsiOutput(); });
}

bool Util::computeUseAnsiOutput() {
  return computeUseAnsiOutput(platform::isTerminal(STDERR_FILENO), platform::Environment::live());
}

bool Util::computeUseAnsiOutput(bool consoleOnStandardError, const platform::Environment& env) {
  if (!consoleOnStandardError) return false;
  if (env.get("INSIDE_EMACS") || env.get("CI")) return false;
  if (const std::optional<std::string> progress = env.get("DAREZEVA_PROGRESS")) {
    for (std::string_view yes : {"true", "enable", "1"}) {
      if (equalsIgnoreCase(*progress, yes)) return true;
    }
    for (std::string_view no : {"false", "disable", "0"}) {
      if (equalsIgnoreCase(*progress, no)) return false;
    }
  }
  return !env.get("DAREZEVA_NO_TERM");
}

bool Util::useJni() {
  return jniDecision().get([] {
    return computeUseJni(platform::Environment::live(), platform::SystemProperties::global(),
                         [] { (void)jniutils::WindowsEnvironmentVariables::get("PATH"); });
  });
}

bool Util::computeUseJni(const platform::Environment& env, const platform::SystemProperties& props,
                         const std::function<void()>& probe) {
  if (platform::toLowerCase(props.getOr("os.name", "")).find("windows") == std::string::npos) {
    return false;
  }
  std::string mode = env.get("DAREZEVA_JNI").value_or("");
  if (mode.empty()) mode = props.getOr("darezeva.jni", "");
  if (equalsIgnoreCase(mode, "force")) return true;
  if (equalsIgnoreCase(mode, "false")) return false;
  try {
    probe();
    return true;
  } catch (const std::exception& e) {
    if (!equalsIgnoreCase(props.getOr("darezeva.jni.check.throw", ""), "true")) return false;
    std::throw_with_nested(
        std::runtime_error(std::string("The Windows native bridge cannot be used: ") + e.what()));
  } catch (...) {
    if (!equalsIgnoreCase(props.getOr("darezeva.jni.check.throw", ""), "true")) return false;
    std::throw_with_nested(std::runtime_error("The Windows native bridge cannot be used"));
  }
}

}  // namespace darezeva::paths
