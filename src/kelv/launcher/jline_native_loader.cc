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
#include "platform/io_error.h"
#include "platform/random_uuid.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace kelv::launcher {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> initializedFlag{false};

std::mutex& loaderLock() {
  static std::mutex* const m = new std::mutex;  // never destroyed: usable until exit
  return *m;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool lexists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Whether `file` is a regular file holding exactly `expected` (size first, then every byte).
bool holdsExactly(const fs::path& file, std::string_view expected) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != expected.size()) return false;
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  std::string content;
  content.reserve(expected.size());
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > expected.size()) return false;
  }
  return content == expected;
}

void removeQuietly(const fs::path& p) {
  if (!p.empty()) ::unlink(p.c_str());
}

[[noreturn]] void rethrowWrapped(const fs::path& location) {
  std::throw_with_nested(
      JLineNativeError("Cannot install the terminal native library at " + location.string()));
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
    : jlineNativeVersion_(std::move(jlineNativeVersion)) {
  const std::optional<std::string> platform = platformFolder(os);
  if (!platform) {
    throw JLineNativeError("No terminal native library for " + os.name + " on " + os.arch);
  }
  kelvJLineNativeDir_ = cacheBase / "jline" / jlineNativeVersion_;
  kelvJLineNativeLibLocation_ = kelvJLineNativeDir_ / *platform / libraryFileName(os);
}

fs::path JLineNativeLoader::writeTemporary(std::string_view bytes) const {
  const fs::path dir = kelvJLineNativeLibLocation_.parent_path();
  platform::createFolders(dir, 0700);
  const fs::path temp =
      dir / (kelvJLineNativeLibLocation_.filename().string() + "-" + platform::randomUuid());
  platform::UniqueFd fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) throw platform::IoError::fromErrno("Cannot create " + temp.string());
  try {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw platform::IoError::fromErrno("Cannot write " + temp.string());
      written += static_cast<std::size_t>(n);
    }
    if (::close(fd.release()) != 0)
      throw platform::IoError::fromErrno("Cannot write " + temp.string());
  } catch (...) {
    removeQuietly(temp);
    throw;
  }
  return temp;
}

void JLineNativeLoader::loadSlow(std::string_view embedded) const {
  const fs::path& location = kelvJLineNativeLibLocation_;
  fs::path temp;
  try {
    temp = writeTemporary(embedded);
    // Another launcher may have published the library meanwhile; its copy is kept.
    if (!lexists(location) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, location.c_str(), RENAME_NOREPLACE) != 0) {
      const int error = errno;
      if (error == EEXIST) {
        // Published by another launcher between the check and the rename.
      } else if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // No atomic no-replace rename on this file system: a plain move.
        if (!lexists(location) && ::rename(temp.c_str(), location.c_str()) != 0) {
          throw platform::IoError::fromErrno("Cannot move " + temp.string());
        }
      } else if ((error == EACCES || error == EPERM) && lexists(location)) {
        // Denied, but the library is in place.
      } else {
        throw platform::IoError::fromErrno(
            "Cannot move " + temp.string() + " to " + location.string(), error);
      }
    }
  } catch (const platform::IoError&) {
    removeQuietly(temp);
    rethrowWrapped(location);
  } catch (const std::filesystem::filesystem_error&) {
    removeQuietly(temp);
    rethrowWrapped(location);
  } catch (...) {
    removeQuietly(temp);
    throw;
  }
  removeQuietly(temp);
}

JLineNativeLoader::Install JLineNativeLoader::install(std::string_view embedded) const {
  const fs::path& location = kelvJLineNativeLibLocation_;
  Install result = Install::kKept;
  if (!lexists(location)) {
    loadSlow(embedded);
    result = Install::kInstalled;
  }
  if (holdsExactly(location, embedded)) return result;
  fs::path temp;
  try {
    temp = writeTemporary(embedded);
    if (::rename(temp.c_str(), location.c_str()) != 0) {
      throw platform::IoError::fromErrno("Cannot replace " + location.string());
    }
  } catch (const platform::IoError&) {
    removeQuietly(temp);
    rethrowWrapped(location);
  } catch (...) {
    removeQuietly(temp);
    throw;
  }
  return Install::kReplaced;
}

fs::path JLineNativeLoader::cacheBaseFolder(const platform::OsDescriptor& os,
                                            const platform::Environment& env,
                                            const platform::SystemProperties& props) {
  if (lower(os.name).starts_with("windows")) {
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
  const std::string name = lower(os.name);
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
  const std::string arch = lower(os.arch);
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
  const std::string name = lower(os.name);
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

NativeTerminalLibrary JLineNativeLoader::installAndLoad(const Context& context) {
  if (!context.version) throw JLineNativeError("The terminal native library version is unknown");
  const JLineNativeLoader loader(
      *context.version, cacheBaseFolder(context.os, *context.env, *context.props), context.os);
  const std::string resource = *jlineNativeLibResourcePath(context.os);
  const std::optional<std::string_view> bytes =
      context.findResource ? context.findResource(resource) : std::nullopt;
  if (!bytes) throw JLineNativeError("The program holds no resource " + resource);
  loader.install(*bytes);
  context.props->set("library.jline.path", loader.kelvJLineNativeDir().string());
  context.props->set("library.jline.name", loader.kelvJLineNativeLibLocation().filename().string());
  return NativeTerminalLibrary::load(loader.kelvJLineNativeLibLocation());
}

bool JLineNativeLoader::initialized() { return initializedFlag.load(); }

void JLineNativeLoader::initJLineNative() {
  if (!initialized()) doInitJLineNative();
}

void JLineNativeLoader::doInitJLineNative() {
  const std::lock_guard<std::mutex> lock(loaderLock());
  if (initializedFlag.load()) return;
  TerminalLibrary::setLoaded(installAndLoad(Context::process()));
  initializedFlag.store(true);
}

}  // namespace kelv::launcher
