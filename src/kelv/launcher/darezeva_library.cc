#include "kelv/launcher/darezeva_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "kelv/launcher/java_command.h"
#include "platform/unique_fd.h"

namespace kelv::launcher::DarezevaLibrary {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void missing(const fs::path& location) {
  throw DarezevaLibraryError("Kelv's resolver library is missing: " + location.string() +
                             " (it is installed next to the kelv executable)");
}

[[noreturn]] void refuse(const fs::path& location, const std::string& reason) {
  throw DarezevaLibraryError("Refusing to load Kelv's resolver library " + location.string() +
                             ": " + reason);
}

[[noreturn]] void cannotLoad(const fs::path& location, const std::string& reason) {
  throw DarezevaLibraryError("Cannot load Kelv's resolver library " + location.string() + ": " +
                             reason);
}

// Why code from `st` may not be loaded, or nothing: it must be the user's or root's, and
// nobody else may write it (a folder may be writable by all when it is sticky, as /tmp is:
// nobody can then replace another's entries).
std::optional<std::string> distrust(const struct stat& st, std::string_view what) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return std::string(what) + " is owned by user " + std::to_string(st.st_uid);
  }
  const bool sharedFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedFolder) {
    return "group or others can write " + std::string(what);
  }
  return std::nullopt;
}

// A name of the open `file` under which nothing can have been loaded yet. The dynamic
// loader answers an object loaded earlier under the same name without opening the file
// (the terminal library, say, loaded through "/proc/self/fd/N" on a descriptor of the same
// number), so each load spells the descriptor's path differently: "/proc/self/fd/./N",
// "/proc/self/fd/././N" … Under a new name the loader opens the file, and answers the
// object already loaded only when it is this very file.
std::string uniqueDescriptorName(const platform::UniqueFd& file) {
  static std::atomic<int> loads{0};
  std::string name = "/proc/self/fd/";
  for (int i = loads.fetch_add(1) + 1; i > 0; --i) name += "./";
  return name + std::to_string(file.get());
}

}  // namespace

fs::path locationFor(const fs::path& executable) {
  return executable.parent_path() / kDarezevaLibraryName;
}

const DarezevaService& load(const fs::path& location) {
  const platform::UniqueFd folder(
      ::open(location.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    if (errno == ENOENT || errno == ENOTDIR) missing(location);
    cannotLoad(location, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) cannotLoad(location, std::strerror(errno));
  if (auto reason = distrust(st, "its folder")) refuse(location, *reason);

  const std::string name = location.filename().string();
  const platform::UniqueFd file(
      ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) missing(location);
    if (errno == ELOOP) refuse(location, "it is a symbolic link");
    cannotLoad(location, std::strerror(errno));
  }
  if (::fstat(file.get(), &st) != 0) cannotLoad(location, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) refuse(location, "it is not a regular file");
  if (auto reason = distrust(st, "it")) refuse(location, *reason);

  // Loaded through the descriptor just checked; the library stays loaded until exit.
  const std::string opened = uniqueDescriptorName(file);
  void* handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    cannotLoad(location, error != nullptr ? error : "unknown error");
  }
  const auto factory =
      reinterpret_cast<DarezevaServiceFactory>(::dlsym(handle, kDarezevaServiceSymbol));
  if (factory == nullptr) {
    cannotLoad(location, "it has no entry point " + std::string(kDarezevaServiceSymbol) +
                             " (not a resolver library of this build)");
  }
  const DarezevaService* service = factory(kDarezevaServiceVersion);
  if (service == nullptr) {
    cannotLoad(location, "it is a resolver library of another build (interface version " +
                             std::to_string(kDarezevaServiceVersion) + " refused)");
  }
  return *service;
}

const DarezevaService& process() {
  static const DarezevaService* service = nullptr;
  if (service == nullptr) {
    service = &load(locationFor(KelvProcessLauncher::getExecutablePath()));
  }
  return *service;
}

}  // namespace kelv::launcher::DarezevaLibrary
