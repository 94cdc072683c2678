// The Java home of a Java runtime id: the runtime installed on the machine (the id
// "system"), a managed runtime of the runtime cache, or a chain of the two ("system|"
// and another id: the installed runtime when there is one, else the other id).
//
// The system runtime is the folder named by "JAVA_HOME" (set and not empty, taken as it
// stands); else, on macOS, what "/usr/libexec/java_home" prints; elsewhere the
// "java.home" that "java -XshowSettings:properties -version" reports, "java" being looked
// up on PATH without empty or relative entries, so a workspace cannot choose the runtime
// by holding a "java" of its own. Every lookup is a task: nothing is read or run until
// it runs, and the reads and commands run on the executor that runs it. Nothing is kept
// between runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/jvm/runtime_cache.h"
#include "darezeva/jvm/util/command_output.h"
#include "darezeva/util/task.h"

namespace platform {
class Environment;
class SystemProperties;
}  // namespace platform

namespace darezeva::jvm {

// "No system JVM found": the full lookup of "system" found no installed runtime.
class NoSystemJvmError final : public std::runtime_error {
 public:
  NoSystemJvmError() : std::runtime_error("No system JVM found") {}
};

// "No JVM cache passed": an id for the runtime cache met a lookup without one.
class NoJvmCacheError final : public std::runtime_error {
 public:
  NoJvmCacheError() : std::runtime_error("No JVM cache passed") {}
};

// An immutable record, safe to share between threads; a change is a copy.
class JavaHome {
 public:
  // Whether the home came from the system lookup (true) or the runtime cache (false),
  // and the home folder.
  using Found = std::pair<bool, std::string>;

  // The id of the installed runtime, and the prefix of a chain that tries it first.
  static constexpr std::string_view kSystemId = "system";
  static constexpr std::string_view kSystemPrefix = "system|";

  // The eight fields in order. A null `cache` or `noUpdateCache` is absent; a null
  // `getEnv` skips the "JAVA_HOME" step. `commandOutput` must not be null. The flags'
  // defaults are apply's: the system allowed, update off; the caches default to absent.
  struct Fields {
    std::shared_ptr<const RuntimeCache> cache = nullptr;
    std::shared_ptr<const platform::Environment> getEnv = nullptr;
    std::string os;
    std::shared_ptr<const util::CommandOutput> commandOutput = nullptr;
    std::optional<std::vector<std::string>> pathExtensions = std::nullopt;
    bool allowSystem = true;
    bool update = false;
    std::shared_ptr<const RuntimeCache> noUpdateCache = nullptr;
  };

  // Throws std::invalid_argument when `commandOutput` is null.
  explicit JavaHome(Fields fields);

  // No cache, the live process environment, JvmChannel::defaultOs (raising its
  // "Unrecognized OS: " error), the default runner, defaultPathExtensions, the system
  // allowed, update off, no installed-only cache.
  [[nodiscard]] static JavaHome apply();

  // When "os.name" (lower-cased) contains "windows": the variable "pathext" split at every
  // ":", or nothing when it is not set; nothing on every other system. Read from the
  // global system properties and the live environment.
  [[nodiscard]] static std::optional<std::vector<std::string>> defaultPathExtensions();
  [[nodiscard]] static std::optional<std::vector<std::string>> defaultPathExtensions(
      const platform::SystemProperties& props, const platform::Environment& env);

  [[nodiscard]] const Fields& fields() const noexcept { return f_; }
  const std::shared_ptr<const RuntimeCache>& cache() const noexcept { return f_.cache; }
  const std::shared_ptr<const platform::Environment>& getEnv() const noexcept { return f_.getEnv; }
  const std::string& os() const noexcept { return f_.os; }
  const std::shared_ptr<const util::CommandOutput>& commandOutput() const noexcept {
    return f_.commandOutput;
  }
  // Carried, compared and printed; no lookup reads it.
  const std::optional<std::vector<std::string>>& pathExtensions() const noexcept {
    return f_.pathExtensions;
  }
  bool allowSystem() const noexcept { return f_.allowSystem; }
  bool update() const noexcept { return f_.update; }
  const std::shared_ptr<const RuntimeCache>& noUpdateCache() const noexcept {
    return f_.noUpdateCache;
  }

  [[nodiscard]] JavaHome withCache(std::shared_ptr<const RuntimeCache> cache) const;
  [[nodiscard]] JavaHome withUpdate(bool update) const;

  // The home of `id`, without the system flag.
  [[nodiscard]] darezeva::util::Task<std::string> get(const std::string& id) const;
  // With update on, the full lookup; otherwise the installed-only lookup, and the full
  // lookup when it finds nothing. A failure of the installed-only lookup fails the task.
  [[nodiscard]] darezeva::util::Task<Found> getWithIsSystem(const std::string& id) const;
  // The full lookup: "system" is the system lookup or NoSystemJvmError; "system|" + rest
  // is the system lookup, else getWithIsSystem of rest; any other id (compared exactly,
  // the empty one included) goes to the cache's get, or fails with NoJvmCacheError
  // without a cache. The cache's failures pass unchanged.
  [[nodiscard]] darezeva::util::Task<Found> getWithIsSystem0(const std::string& id) const;
  // The installed-only lookup, never downloading: as the full lookup, except that no
  // system runtime gives nothing for "system", and other ids ask noUpdateCache (else
  // cache) whether the runtime is installed, giving nothing without either.
  [[nodiscard]] darezeva::util::Task<std::optional<Found>> getWithIsSystemIfInstalled(
      const std::string& id) const;
  // The home of the installed runtime, or nothing; at once without reading or running
  // anything when the system is not allowed. A failure to start the macOS tool fails the
  // task; elsewhere a "java" that cannot be started or read finds nothing.
  [[nodiscard]] darezeva::util::Task<std::optional<std::string>> system() const;

  // "JavaHome(" + the eight fields, ", " between them + ")"; the environment reader and
  // the caches print as None or Some(...).
  [[nodiscard]] std::string toString() const;
  // The environment reader and the runner compare by identity, the caches by equals.
  friend bool operator==(const JavaHome& a, const JavaHome& b) noexcept;
  [[nodiscard]] std::int32_t hashCode() const noexcept;

 private:
  Fields f_;
};

}  // namespace darezeva::jvm
