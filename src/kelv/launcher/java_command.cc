/*
 * Finds the Java home of the configured runtime id and builds the command line that starts Java
 * from it. The home comes through the value cache, with the resolver supplying it when it must be
 * computed; javaExe turns it into an executable path, which kelvLaunchJvmCommand puts before the
 * options and the class path. Proxy credentials leave in a separate list that the caller has to
 * pass on by other means. The launcher's own executable path is looked up independently of all
 * this.
 */
#include "kelv/launcher/java_command.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif
#include <unistd.h>

#include "kelv/client/build_info.h"
#include "kelv/launcher/value_cache.h"
#include "platform/environment.h"
#include "platform/system_properties.h"

namespace kelv::launcher::KelvProcessLauncher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJavaHomeCache = "java-home";

// Whether `path` starts with "/" and none of its elements is empty or ".".
bool isAbsoluteWithoutDotOrEmptyElements(std::string_view path) {
  if (!path.starts_with('/')) return false;
  // Starts after the leading "/". The root alone, "/a/" and "/a//b" each yield an empty element
  // and are refused, while "/a/../b" passes because ".." is kept.
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    if (element.empty() || element == ".") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// `path` made absolute against the configuration's working folder (usually "."), without
// "." elements and empty ones. Nothing else is normalised: ".." stays, since the folder
// before it may be a link.
std::string absoluteAgainst(const fs::path& workDir, const std::string& path) {
  // An absolute path with no empty or "." element is what the walk below gives back (the
  // working folder takes no part in it): the Java home read from the cache is one.
  if (isAbsoluteWithoutDotOrEmptyElements(path)) return path;
  fs::path out;
  // An absolute `path` replaces `workDir` when the two are joined. With the process in "/w" and
  // `workDir` ".", "jdk/./bin" becomes "/w/jdk/bin". Empty elements are skipped because a trailing
  // one would leave a "/" at the end.
  for (const fs::path& element : fs::absolute(workDir / path)) {
    if (element != "." && !element.empty()) out /= element;
  }
  return out.string();
}

}  // namespace

// The index version is part of the key so that a home found through one index is not returned for
// another.
std::string javaHomeCacheKey(const std::string& jvmId, const std::optional<std::string>& index) {
  return index ? jvmId + ":" + *index : jvmId;
}

std::optional<std::string> javaHome(const JavaLaunchContext& ctx, constants::OutFolderMode mode) {
  std::optional<std::string> jvmId = kelvJvmVersion(ctx.config, mode);
  std::optional<std::string> indexVersion = kelvJvmIndexVersion(ctx.config, mode);
  // The build's default replaces only a missing id; a configured index version still applies to
  // it.
  if (!jvmId) jvmId = client::BuildInfo::defaultJvmId();
  if (!jvmId) return std::nullopt;

  std::vector<std::string> values = cachedComputedValue0(
      valueCacheFolder(ctx.config.workDir, ctx.config.outFiles, mode), kJavaHomeCache,
      javaHomeCacheKey(*jvmId, indexVersion),
      [&]() -> std::vector<std::string> {
        std::string home = ctx.resolver.resolveJavaHome(*jvmId, indexVersion);
        // An empty home stays empty. Made absolute it would turn into the working folder, and the
        // "system" fallback below would no longer see that nothing was found.
        return {home.empty() ? home : absoluteAgainst(ctx.config.workDir, home)};
      },
      firstPathExists);
  std::optional<std::string> home;
  if (!values.empty()) home = values.front();

  // This runs outside the cached computation, so the property and the variable are read anew on
  // each call and their value is not stored. With neither set the result is absent, and javaExe
  // then answers the bare "java".
  if (*jvmId == "system" && (!home || home->empty())) {
    std::optional<std::string> property = ctx.props.get("java.home");
    home = property && !property->empty() ? property : ctx.config.env.get("JAVA_HOME");
  }
  return home;
}

bool isWin(const platform::SystemProperties& props) {
  // A missing "os.name" counts as not Windows.
  return props.getOr("os.name", "").starts_with("Windows");
}

std::string javaExe(const JavaLaunchContext& ctx, constants::OutFolderMode mode) {
  std::optional<std::string> home = javaHome(ctx, mode);
  // Returned before absoluteAgainst, which would turn the bare name into a file of the working
  // folder.
  if (!home) return "java";
  std::string exe = *home + "/bin/java" + (isWin(ctx.props) ? ".exe" : "");
  // Needed although looked-up homes are already absolute: one taken from "java.home" or
  // "JAVA_HOME" has not been through this step. "JAVA_HOME" set to "jdk" under "/w" gives
  // "/w/jdk/bin/java".
  return absoluteAgainst(ctx.config.workDir, exe);
}

std::string getExecutablePath() {
  try {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // With no room given, this call only stores the needed size, terminator included, in `size`.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
      throw std::runtime_error("the executable path does not fit");
    }
    // Drops the terminator and anything after it, which would otherwise become part of the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return fs::absolute(fs::path(buffer)).string();
#else
    // readlink alone: fs::read_symlink would first stat the link, a second walk of the
    // process's own entry for nothing (its size is 0 there).
    constexpr const char* kSelf = "/proc/self/exe";
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(kSelf, buffer.data(), buffer.size());
      if (n < 0) {
        throw fs::filesystem_error("read_symlink", fs::path(kSelf),
                                   std::error_code(errno, std::generic_category()));
      }
      // readlink cuts a long target silently and adds no terminator, so a result that fills the
      // buffer may be incomplete. A target of exactly 256 bytes is therefore read again with 512.
      if (static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
      }
      buffer.resize(buffer.size() * 2);  // perhaps cut short: read again with more room
    }
#endif
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("Failed to determine Kelv client executable path"));
  }
}

bool isSecretProperty(std::string_view name) {
  // Matching the end covers names with any prefix; the comparison is case-sensitive.
  return name.ends_with("proxyUser") || name.ends_with("proxyPassword");
}

std::vector<std::string> kelvLaunchJvmCommand(const JavaLaunchContext& ctx,
                                              constants::OutFolderMode mode,
                                              const std::vector<std::string>& classPath,
                                              std::vector<std::string>& secrets) {
  std::vector<std::string> command;
  command.push_back(javaExe(ctx, mode));
  // Only "KELV_" properties are passed on, so "http.proxyUser" reaches neither list, while
  // "KELV_proxyUser" goes to `secrets`. That list is appended to and not cleared first.
  for (const auto& [name, value] :
       ctx.props.entries([](std::string_view name) { return name.starts_with("KELV_"); })) {
    (isSecretProperty(name) ? secrets : command).push_back("-D" + name + "=" + value);
  }
  if (std::optional<std::string> timeout = ctx.config.env.get("KELV_SERVER_TIMEOUT_MILLIS")) {
    command.push_back("-Dkelv.server_timeout=" + *timeout);
  }
  command.push_back("-Dfile.encoding=UTF-8");
  // Configured options follow the built-in "-D" elements, so a property repeated there is read
  // later by Java.
  for (std::string& option : loadKelvConfig(ctx.config, mode, kKelvJvmOpts)) {
    command.push_back(std::move(option));
  }
  command.push_back("-cp");
  // An empty class path still adds an empty element, because "-cp" would otherwise take whatever
  // the caller appends next as its value.
  std::string joined;
  for (std::size_t i = 0; i < classPath.size(); ++i) {
    if (i > 0) joined += ':';
    joined += classPath[i];
  }
  command.push_back(std::move(joined));
  return command;
}

}  // namespace kelv::launcher::KelvProcessLauncher
