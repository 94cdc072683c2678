#include "kelv/launcher/jline_native_loader.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "kelv/client/versions.h"
#include "kelv/resources.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/random_uuid.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace kelv::launcher {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> initializedFlag{false};

std::mutex& loaderLock() {
  static std::mutex* const m = new std::mutex;  // never destroyed: usable until exit
  return *m;
}

// Whether `name` exists in `folder`, as whatever it is (a link is not followed).
bool existsIn(const platform::UniqueFd& folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why the folder `st` may not hold code this process loads, or nothing. A
// folder of the cache (`ownOnly`) must be the user's (`user`, the effective one); a folder
// above it may be root's, and may be writable by all when it is sticky (nobody can then
// move another's entries).
std::optional<std::string> distrust(const struct stat& st, bool ownOnly, uid_t user) {
  if (st.st_uid != user && (ownOnly || st.st_uid != 0)) {
    return "it is owned by user " + std::to_string(st.st_uid);
  }
  if (writableByOthers(st) && (ownOnly || (st.st_mode & S_ISVTX) == 0)) {
    return "group or others can write it";
  }
  return std::nullopt;
}

// The folder `name` in `parent`, opened; created private to the user (exactly 0700)
// when missing. Raises platform::IoError naming `path`.
platform::UniqueFd openOrCreateFolder(const platform::UniqueFd& parent, const fs::path& name,
                                      const fs::path& path) {
  auto open = [&] {
    return platform::UniqueFd(
        ::openat(parent.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  };
  platform::UniqueFd folder = open();
  if (!folder && errno == ENOENT) {
    if (::mkdirat(parent.get(), name.c_str(), 0700) == 0) {
      folder.reset(
          ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // mkdir honours the umask; the folder must end up exactly 0700.
      if (folder && ::fchmod(folder.get(), 0700) != 0) {
        throw platform::IoError::fromErrno("Cannot set the mode of " + path.string());
      }
    } else if (errno == EEXIST) {
      folder = open();  // created by another launcher meanwhile (or a dangling link)
    } else {
      throw platform::IoError::fromErrno("Cannot create folder " + path.string());
    }
  }
  if (!folder) throw platform::IoError::fromErrno("Cannot open folder " + path.string());
  return folder;
}

// Opens the absolute folder `folder` one component at a time from the root, creating
// the missing ones and checking each folder it passes through; the components from the
// `ownOnlyFrom`-th on (counted from 1) are folders of the cache. Each component is opened
// relative to the folder checked before it, so a checked folder cannot be swapped behind
// the walk.
platform::UniqueFd openCheckedFolder(const fs::path& folder, std::size_t ownOnlyFrom) {
  platform::UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) throw platform::IoError::fromErrno("Cannot open /");
  fs::path reached = "/";
  std::size_t index = 0;
  const uid_t user = ::geteuid();
  for (const fs::path& part : folder.relative_path()) {
    if (part.empty()) continue;
    ++index;
    reached /= part;
    platform::UniqueFd next = openOrCreateFolder(current, part, reached);
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) {
      throw platform::IoError::fromErrno("Cannot inspect folder " + reached.string());
    }
    if (const std::optional<std::string> why = distrust(st, index >= ownOnlyFrom, user)) {
      throw JLineNativeError("The terminal native library is not loaded from " + folder.string() +
                             ": " + reached.string() + " is not safe, " + *why);
    }
    current = std::move(next);
  }
  return current;
}

// The library `name` in `folder`, opened without following a link, when it is a regular
// file of the user's that nobody else can write and that holds exactly `expected`;
// otherwise an invalid descriptor.
platform::UniqueFd openWhenIdentical(const platform::UniqueFd& folder, const std::string& name,
                                     std::string_view expected) {
  platform::UniqueFd fd(
      ::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      writableByOthers(st) || static_cast<std::uint64_t>(st.st_size) != expected.size()) {
    return platform::UniqueFd();
  }
  std::string content;
  content.reserve(expected.size());
  if (platform::readAll(fd.get(), content, expected.size()) != 0 || content != expected) {
    return platform::UniqueFd();
  }
  return fd;
}

[[noreturn]] void rethrowWrapped(const fs::path& location) {
  std::throw_with_nested(
      JLineNativeError("Cannot install the terminal native library at " + location.string()));
}

// Runs `f`, raising its input/output failures as JLineNativeError for `location` with the
// failure nested.
template <class F>
auto wrappingIoErrors(const fs::path& location, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const platform::IoError&) {
    rethrowWrapped(location);
  } catch (const std::filesystem::filesystem_error&) {
    rethrowWrapped(location);
  }
}

}  // namespace

JLineNativeLoader::Context JLineNativeLoader::Context::process() {
  Context c;
  c.env = &platform::Environment::process();
  c.props = &platform::SystemProperties::global();
  c.os = platform::OsDescriptor::current();
  c.version = client::Versions::jlineNativeVersion();
  c.findResource = [](std::string_view name) { return resources::findResource(name); };
  return c;
}

JLineNativeLoader::JLineNativeLoader(std::string jlineNativeVersion, const fs::path& cacheBase,
                                     const platform::OsDescriptor& os)
    : cacheBase_(cacheBase), jlineNativeVersion_(std::move(jlineNativeVersion)) {
  const std::optional<std::string> platform = platformFolder(os);
  if (!platform) {
    throw JLineNativeError("No terminal native library for " + os.name + " on " + os.arch);
  }
  kelvJLineNativeDir_ = cacheBase / "jline" / jlineNativeVersion_;
  kelvJLineNativeLibLocation_ = kelvJLineNativeDir_ / *platform / libraryFileName(os);
}

platform::UniqueFd JLineNativeLoader::openLibraryFolder() const {
  const fs::path folder = fs::absolute(kelvJLineNativeLibLocation_.parent_path());
  // The cache base folder is the first folder of the cache: its components are the last
  // ones of its absolute path.
  const fs::path base = fs::absolute(cacheBase_).lexically_normal();
  std::size_t baseDepth = 0;
  for (const fs::path& part : base.relative_path()) {
    if (!part.empty()) ++baseDepth;
  }
  return openCheckedFolder(folder.lexically_normal(), baseDepth);
}

void JLineNativeLoader::publish(const platform::UniqueFd& folder, std::string_view bytes,
                                OnExisting onExisting) const {
  const std::string name = kelvJLineNativeLibLocation_.filename().string();
  const std::string temp = name + "-" + platform::randomUuid();
  const fs::path tempPath = kelvJLineNativeLibLocation_.parent_path() / temp;
  platform::UniqueFd fd(::openat(folder.get(), temp.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) throw platform::IoError::fromErrno("Cannot create " + tempPath.string());
  try {
    if (const int error = platform::writeAll(fd.get(), bytes)) {
      throw platform::IoError::fromErrno("Cannot write " + tempPath.string(), error);
    }
    if (::close(fd.release()) != 0) {
      throw platform::IoError::fromErrno("Cannot write " + tempPath.string());
    }
    const int dir = folder.get();
    if (onExisting == OnExisting::kReplace) {
      if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        throw platform::IoError::fromErrno("Cannot replace " +
                                           kelvJLineNativeLibLocation_.string());
      }
    } else if (!existsIn(folder, name) &&
               ::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0) {
      // Another launcher may have published the library meanwhile; its copy is kept.
      const int error = errno;
      if (error == EEXIST) {
        // Published by another launcher between the check and the rename.
      } else if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // No atomic no-replace rename on this file system: a plain move.
        if (!existsIn(folder, name) && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
          throw platform::IoError::fromErrno("Cannot move " + tempPath.string());
        }
      } else if ((error == EACCES || error == EPERM) && existsIn(folder, name)) {
        // Denied, but the library is in place.
      } else {
        throw platform::IoError::fromErrno(
            "Cannot move " + tempPath.string() + " to " + kelvJLineNativeLibLocation_.string(),
            error);
      }
    }
  } catch (...) {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    throw;
  }
  ::unlinkat(folder.get(), temp.c_str(), 0);  // still there when another copy was kept
}

void JLineNativeLoader::loadSlow(std::string_view embedded) const {
  wrappingIoErrors(kelvJLineNativeLibLocation_,
                   [&] { publish(openLibraryFolder(), embedded, OnExisting::kKeep); });
}

JLineNativeLoader::InstalledLibrary JLineNativeLoader::install(std::string_view embedded) const {
  const std::string name = kelvJLineNativeLibLocation_.filename().string();
  return wrappingIoErrors(kelvJLineNativeLibLocation_, [&] {
    const platform::UniqueFd folder = openLibraryFolder();
    InstalledLibrary result{Install::kKept, platform::UniqueFd()};
    if (!existsIn(folder, name)) {
      publish(folder, embedded, OnExisting::kKeep);
      result.outcome = Install::kInstalled;
    }
    result.file = openWhenIdentical(folder, name, embedded);
    if (result.file) return result;
    publish(folder, embedded, OnExisting::kReplace);
    result.outcome = Install::kReplaced;
    result.file = openWhenIdentical(folder, name, embedded);
    if (!result.file) {
      throw JLineNativeError("The terminal native library at " +
                             kelvJLineNativeLibLocation_.string() +
                             " does not hold the embedded copy after it was replaced");
    }
    return result;
  });
}

fs::path JLineNativeLoader::cacheBaseFolder(const platform::OsDescriptor& os,
                                            const platform::Environment& env,
                                            const platform::SystemProperties& props) {
  if (platform::toLowerAscii(os.name).starts_with("windows")) {
    const std::optional<std::string> profile = env.get("UserProfile");
    if (!profile) throw JLineNativeError("UserProfile is not set");
    return fs::path(*profile) / ".cache" / "kelv";
  }
  const std::optional<std::string> xdg = env.get("XDG_CACHE_HOME");
  if (xdg && !xdg->empty()) return fs::path(*xdg) / "kelv";
  const std::optional<std::string> home = props.get("user.home");
  if (!home) throw JLineNativeError("user.home is not set");
  return fs::path(*home) / ".cache" / "kelv";
}

std::optional<std::string> JLineNativeLoader::platformFolder(const platform::OsDescriptor& os) {
  const std::string name = platform::toLowerAscii(os.name);
  std::string osFolder;
  if (name.starts_with("windows")) {
    osFolder = "Windows";
  } else if (name.starts_with("mac") || name.starts_with("darwin")) {
    osFolder = "Mac";
  } else if (name.starts_with("linux")) {
    osFolder = "Linux";
  } else if (name.starts_with("freebsd")) {
    osFolder = "FreeBSD";
  } else {
    return std::nullopt;
  }
  const std::string arch = platform::toLowerAscii(os.arch);
  std::string archFolder;
  if (arch == "amd64" || arch == "x86_64" || arch == "x64") {
    archFolder = "x86_64";
  } else if (arch == "x86" || arch == "i386" || arch == "i486" || arch == "i586" ||
             arch == "i686") {
    archFolder = "x86";
  } else if (arch == "aarch64" || arch == "arm64") {
    archFolder = "arm64";
  } else if (arch.starts_with("armv7")) {
    archFolder = "armv7";  // also the kernel's "armv7l"
  } else if (arch.starts_with("armv6")) {
    archFolder = "armv6";
  } else if (arch == "arm" || arch == "ppc64") {
    archFolder = arch;
  } else {
    return std::nullopt;
  }
  return osFolder + "/" + archFolder;
}

std::string JLineNativeLoader::libraryFileName(const platform::OsDescriptor& os) {
  const std::string name = platform::toLowerAscii(os.name);
  if (name.starts_with("windows")) return "jlinenative.dll";
  if (name.starts_with("mac") || name.starts_with("darwin")) return "libjlinenative.jnilib";
  return "libjlinenative.so";
}

std::optional<std::string> JLineNativeLoader::jlineNativeLibResourcePath(
    const platform::OsDescriptor& os) {
  const std::optional<std::string> platform = platformFolder(os);
  if (!platform) return std::nullopt;
  return "org/jline/nativ/" + *platform + "/" + libraryFileName(os);
}

std::optional<std::string> JLineNativeLoader::jlineNativeLibResourcePath() {
  return jlineNativeLibResourcePath(platform::OsDescriptor::current());
}

struct JLineNativeLoader::Published {
  InstalledLibrary installed;
  fs::path location;
};

JLineNativeLoader::Published JLineNativeLoader::installAndPublish(const Context& context) {
  if (!context.version) throw JLineNativeError("The terminal native library version is unknown");
  const JLineNativeLoader loader(
      *context.version, cacheBaseFolder(context.os, *context.env, *context.props), context.os);
  const std::string resource = *jlineNativeLibResourcePath(context.os);
  const std::optional<std::string_view> bytes =
      context.findResource ? context.findResource(resource) : std::nullopt;
  if (!bytes) throw JLineNativeError("The program holds no resource " + resource);
  InstalledLibrary installed = loader.install(*bytes);
  context.props->set("library.jline.path", loader.kelvJLineNativeDir().string());
  context.props->set("library.jline.name", loader.kelvJLineNativeLibLocation().filename().string());
  return Published{std::move(installed), loader.kelvJLineNativeLibLocation()};
}

NativeTerminalLibrary JLineNativeLoader::installAndLoad(const Context& context) {
  Published published = installAndPublish(context);
  return NativeTerminalLibrary::load(std::move(published.installed.file), published.location);
}

void JLineNativeLoader::installWithoutLoading(const Context& context) {
  (void)installAndPublish(context);
}

bool JLineNativeLoader::initialized() { return initializedFlag.load(); }

void JLineNativeLoader::initJLineNative() {
  if (!initialized()) doInitJLineNative();
}

void JLineNativeLoader::installJLineNative() {
  const std::lock_guard<std::mutex> lock(loaderLock());
  if (initializedFlag.load()) return;
  installWithoutLoading(Context::process());
}

void JLineNativeLoader::doInitJLineNative() {
  const std::lock_guard<std::mutex> lock(loaderLock());
  if (initializedFlag.load()) return;
  TerminalLibrary::setLoaded(installAndLoad(Context::process()));
  initializedFlag.store(true);
}

}  // namespace kelv::launcher
