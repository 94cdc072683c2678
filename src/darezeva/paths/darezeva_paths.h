// Where the resolver keeps its files: the roots of its caches, the configuration
// directories in which mirror and credentials files are looked for, and the
// configuration database shared with another tool. Built on the standard per-user
// directories of "Darezeva" (and of "ScalaCli" for the database), kept for the process.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darezeva/paths/shaded/dirs/impl/windows.h"
#include "darezeva/paths/shaded/dirs/jni/windows_jni.h"
#include "darezeva/paths/shaded/dirs/project_directories.h"
#include "platform/lazy.h"

namespace platform {
class SystemProperties;
}

namespace darezeva::paths {

// What the locations read and do: the per-user directories' inputs, the system
// properties, the working folder, the native-bridge decision, the two known-folder
// lookups and folder creation.
struct PathsHost {
  std::function<shaded::dirs::DirsHost()> dirs;
  const platform::SystemProperties* props = nullptr;
  std::function<std::string()> workingDir;
  std::function<bool()> useJni;
  shaded::dirs::impl::WindowsFactory powerShell;
  shaded::dirs::impl::WindowsFactory nativeBridge;
  std::function<void(const std::string& folder)> createDirectories;

  // The process's: live environment, global properties, Util::useJni and
  // Util::createDirectories.
  static PathsHost process();
};

using OptionalText = std::optional<std::string>;

// Any thread may call every operation. Kept values are computed by one thread while the
// others wait; a computation that fails keeps nothing, so the next call tries again.
class DarezevaPaths {
 public:
  explicit DarezevaPaths(PathsHost host) : host_(std::move(host)) {}
  DarezevaPaths(const DarezevaPaths&) = delete;
  DarezevaPaths& operator=(const DarezevaPaths&) = delete;

  // The process's locations.
  static DarezevaPaths& process();

  // A cache root: the environment value, else the property value, returned as they are
  // (neither checked, made absolute nor created); an empty value counts as unset, never
  // as the working folder. Else the "Darezeva" cache directory joined with `subDir`,
  // created (with its parents) and returned absolute and normalised. Raises the
  // creation's platform::IoError and what the directories raise.
  [[nodiscard]] std::string computeCacheDirectoryFrom(const OptionalText& env,
                                                      const OptionalText& prop,
                                                      std::string_view subDir) const;

  // The configuration directories: the directory the environment value, else the
  // property value, names (an empty value counts as unset), absolute and normalised;
  // else the kept default list. Nothing is created.
  [[nodiscard]] std::vector<std::filesystem::path> configDirectories(
      const OptionalText& env, const OptionalText& prop) const;
  [[nodiscard]] std::vector<std::string> configDirectoriesPaths(const OptionalText& env,
                                                                const OptionalText& prop) const;
  // A copy of the kept default list, computed once from "DAREZEVA_CONFIG_DIR" and
  // "darezeva.config-dir".
  [[nodiscard]] std::vector<std::string> configDirectoriesPaths() const;
  // The list afresh: with no override, "Darezeva"'s configuration directory and, when
  // its text differs, its preference directory (application support, then preferences
  // on macOS), each absolute and normalised.
  [[nodiscard]] std::vector<std::string> computeConfigDirectories() const;
  [[nodiscard]] std::vector<std::string> computeConfigDirectories(const OptionalText& env,
                                                                  const OptionalText& prop) const;

  // The kept standard directories of "Darezeva".
  [[nodiscard]] const shaded::dirs::ProjectDirectories& darezevaDirectories() const;
  // A new record for `application`, with the known-folder lookup that chooseWindowsLookup
  // picks (the native-bridge decision is taken on every system).
  [[nodiscard]] shaded::dirs::ProjectDirectories directoriesInstance(
      std::string_view application) const;

  // The configuration database path of "SCALA_CLI_CONFIG" and "scala-cli.config", kept.
  [[nodiscard]] std::string scalaConfigFile() const;
  // The environment value when not empty, else the property value when not empty, else
  // "secrets/config.json" under the kept "ScalaCli" data-local directory. Neither made
  // absolute nor checked on disk.
  [[nodiscard]] std::string scalaConfigFile(const OptionalText& env,
                                            const OptionalText& prop) const;

  // What the known-folder lookup is chosen by: "darezeva.windows.disable-ffm" set to
  // true, the native bridge in use, and the runtime version.
  struct LookupInputs {
    bool disableFfm = false;
    bool useJni = false;
    OptionalText javaVersion = std::nullopt;
  };
  // The known-folder lookup: with disableFfm, the native bridge exactly when it is used;
  // without, PowerShell unless the bridge is used, in which case the runtime version
  // decides (WindowsJni::jdkAwareLookup).
  [[nodiscard]] static shaded::dirs::jni::WindowsLookup chooseWindowsLookup(
      const LookupInputs& inputs);

 private:
  shaded::dirs::Family family() const;
  std::string absoluteNormal(std::string_view path) const;
  const shaded::dirs::ProjectDirectories& scalaCliDirectories() const;

  // A value computed under its own lock and kept; a filled value is read without the
  // lock. Unlike platform::OnceValue (std::call_once), a computation that raises leaves
  // it empty and cleanly retryable, which call_once does not promise everywhere.
  template <class T>
  class Kept {
   public:
    template <class Compute>
    const T& get(Compute&& compute) const {
      if (filled_.load(std::memory_order_acquire)) return *value_;
      const std::lock_guard lock(mutex_);
      if (!value_) {
        value_.emplace(compute());
        filled_.store(true, std::memory_order_release);
      }
      return *value_;
    }

   private:
    mutable std::mutex mutex_;
    mutable std::optional<T> value_;
    mutable std::atomic<bool> filled_{false};
  };

  PathsHost host_;
  Kept<shaded::dirs::ProjectDirectories> darezeva_;
  Kept<shaded::dirs::ProjectDirectories> scalaCli_;
  Kept<std::vector<std::string>> defaultConfigDirectories_;
  platform::RacyLazy<std::string> defaultScalaConfigFile_;
};

}  // namespace darezeva::paths
