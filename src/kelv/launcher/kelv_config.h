// The launch settings of the project in the working folder: the option files
// ".kelv-opts", ".kelv-jvm-opts", ".kelv-jvm-version", ".kelv-jvm-index-version", or
// else the build header of "build.kelv.yaml" or "build.kelv", with variable
// interpolation. Values from the header are kept in the value cache under the header
// text, so the YAML is parsed again only when the header text changes (a change of the
// environment alone does not refresh them).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelv/constants/out_files.h"
#include "kelv/constants/util.h"

namespace platform {
class Environment;
}

namespace kelv::launcher {

// What the configuration readers look at: the working folder, the output layout and
// the environment. Borrowed references; the referents must outlive the context.
struct LauncherContext {
  std::filesystem::path workDir;
  const constants::OutFiles::OutFiles1& outFiles;
  const platform::Environment& env;

  // The process's working folder ("."), output layout and environment.
  static LauncherContext process();
};

namespace KelvProcessLauncher {

inline constexpr std::string_view kKelvOpts = "kelv-opts";
inline constexpr std::string_view kKelvJvmOpts = "kelv-jvm-opts";
inline constexpr std::string_view kKelvJvmVersion = "kelv-jvm-version";
inline constexpr std::string_view kKelvJvmIndexVersion = "kelv-jvm-index-version";

// `workDir` as an absolute path without symbolic links. Raises
// std::filesystem::filesystem_error when it cannot be named (removed, or outside the root).
std::string canonicalWorkDir(const std::filesystem::path& workDir);

// The environment with "PWD" and "WORKSPACE" (the canonical working folder),
// "KELV_VERSION" and "KELV_BIN_PLATFORM" set over it.
constants::EnvVars interpolationVariables(const LauncherContext& ctx);

// The values of a configuration key, possibly none. An existing option file "." + key
// wins (even when it yields nothing); else the first existing build file's header,
// through the value cache of `mode`'s output folder. Raises BuildHeaderError for an
// ill-formed header block, std::invalid_argument for a missing variable,
// std::length_error when the header with its aliases expanded, or the key's values once
// interpolated, exceed 1 MiB (kMaxHeaderSize), and std::runtime_error for a null value or
// a non-string list item. A header that is not valid YAML ends the process with status 1
// after one line on standard error.
std::vector<std::string> loadKelvConfig(const LauncherContext& ctx, constants::OutFolderMode mode,
                                        std::string_view key);
std::vector<std::string> loadKelvConfig(constants::OutFolderMode mode, std::string_view key);

// The first value of "kelv-jvm-version", or nothing.
std::optional<std::string> kelvJvmVersion(const LauncherContext& ctx,
                                          constants::OutFolderMode mode);
std::optional<std::string> kelvJvmVersion(constants::OutFolderMode mode);

// The first value of "kelv-jvm-index-version", or nothing.
std::optional<std::string> kelvJvmIndexVersion(const LauncherContext& ctx,
                                               constants::OutFolderMode mode);
std::optional<std::string> kelvJvmIndexVersion(constants::OutFolderMode mode);

}  // namespace KelvProcessLauncher
}  // namespace kelv::launcher
