// Where an application keeps its per-user files on the operating system the process runs
// on: caches, configuration, data, machine-local data, preferences and runtime files.
// Only path texts are computed; nothing is created or checked on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "darezeva/paths/shaded/dirs/constants.h"
#include "darezeva/paths/shaded/dirs/impl/windows.h"

namespace platform {
class Environment;
}

namespace darezeva::paths::shaded::dirs {

// What a computation of directories reads: the operating system, the user's home
// ("user.home") and the environment (the XDG variables).
struct DirsHost {
  OperatingSystem os{""};
  std::string home;
  const platform::Environment* env = nullptr;

  // This process's operating system (Constants::current), the global "user.home" and the
  // environment as it is now.
  static DirsHost process();
};

// The two known folders the Windows rule builds on.
inline constexpr std::string_view kRoamingAppDataGuid = "3EB685DB-65F9-4CF6-A03A-E3EF65729F3D";
inline constexpr std::string_view kLocalAppDataGuid = "F1B32785-6FBA-4FCF-9D55-7B8E7F157091";

// An immutable record of seven texts; equality and hash over those seven.
class ProjectDirectories {
 public:
  ProjectDirectories(std::string osName, std::string projectPath, std::string cacheDir,
                     std::string configDir, std::string dataDir, std::string dataLocalDir,
                     std::string preferenceDir, std::optional<std::string> runtimeDir);

  // The directories of `application` (with `qualifier` and `organization`, empty in this
  // system). XDG families: the application cleaned of blanks and lower-cased; macOS: blank
  // runs made "-"; Windows: unchanged. Raises UnsupportedOperationException
  // "organization and application arguments cannot both be null/empty",
  // UnsupportedOperatingSystemException for an unknown family, and what the Windows
  // lookup raises. `windows` is called once, under the Windows rule only.
  [[nodiscard]] static ProjectDirectories from(std::string_view qualifier,
                                               std::string_view organization,
                                               std::string_view application,
                                               const impl::WindowsFactory& windows);
  [[nodiscard]] static ProjectDirectories from(std::string_view qualifier,
                                               std::string_view organization,
                                               std::string_view application,
                                               const impl::WindowsFactory& windows,
                                               const DirsHost& host);

  // The directories for an already derived project path. Under the Windows rule a known
  // folder the lookup leaves empty or unanswered raises std::runtime_error
  // "Cannot find the Windows known folder <name> (<guid>)", instead of giving a relative
  // base.
  [[nodiscard]] static ProjectDirectories fromPath(std::string_view projectPath,
                                                   const impl::WindowsFactory& windows);
  [[nodiscard]] static ProjectDirectories fromPath(std::string_view projectPath,
                                                   const impl::WindowsFactory& windows,
                                                   const DirsHost& host);

  const std::string& projectPath() const noexcept { return projectPath_; }
  const std::string& cacheDir() const noexcept { return cacheDir_; }
  const std::string& configDir() const noexcept { return configDir_; }
  const std::string& dataDir() const noexcept { return dataDir_; }
  const std::string& dataLocalDir() const noexcept { return dataLocalDir_; }
  const std::string& preferenceDir() const noexcept { return preferenceDir_; }
  const std::optional<std::string>& runtimeDir() const noexcept { return runtimeDir_; }

  std::int32_t hashCode() const noexcept;
  // "ProjectDirectories (Linux):\n  projectPath   = 'darezeva'\n ..." one line per field,
  // the name padded to 13 characters; an absent runtime directory shows as 'null'.
  std::string toString() const;
  friend bool operator==(const ProjectDirectories& a, const ProjectDirectories& b) noexcept;

 private:
  std::string osName_;  // printed only
  std::string projectPath_;
  std::string cacheDir_;
  std::string configDir_;
  std::string dataDir_;
  std::string dataLocalDir_;
  std::string preferenceDir_;
  std::optional<std::string> runtimeDir_;
};

std::ostream& operator<<(std::ostream& out, const ProjectDirectories& dirs);

}  // namespace darezeva::paths::shaded::dirs
