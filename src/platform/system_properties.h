// The process-wide table of named string settings ("system properties").
//
// Filled on first use with the platform's values ("os.name", "os.arch", "os.version",
// "user.home", "user.dir", "user.name", "path.separator", "file.separator",
// "line.separator", "java.io.tmpdir", "file.encoding", and the fixed "java.version"
// "23.0.1" with "java.specification.version" "23"), then by the launcher with the
// "-D" arguments of the command line. Thread-safe; every operation takes the table's
// lock for a short time only (a deferred value is computed under it, once).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Environment;

class SystemProperties {
 public:
  // An empty table (tests build their own tables instead of touching the global one).
  SystemProperties() = default;
  SystemProperties(const SystemProperties&) = delete;
  SystemProperties& operator=(const SystemProperties&) = delete;

  // The process-wide table, filled with the platform values on first use.
  static SystemProperties& global();

  // A table with the platform values read through `env` (HOME, USER) and the OS.
  static void fillPlatformDefaults(SystemProperties& props, const Environment& env);

  std::optional<std::string> get(std::string_view key) const;
  std::string getOr(std::string_view key, std::string_view fallback) const;
  void set(std::string_view key, std::string_view value);
  // Sets `key` to what `compute` returns, computed when the key's value is first read
  // (by get, getOr or an entries call that takes the key) instead of now: for a value
  // that is costly to find and seldom read (`compute` runs under the table's lock and
  // must not use the table). A later set or remove replaces it unread.
  void setDeferred(std::string_view key, std::function<std::string()> compute);
  void remove(std::string_view key);
  // Every entry, in ascending byte order of the UTF-8 keys.
  std::vector<std::pair<std::string, std::string>> entries() const;
  // The entries whose key `wanted` accepts, in the same order; the deferred values of
  // the other keys stay uncomputed.
  std::vector<std::pair<std::string, std::string>> entries(
      const std::function<bool(std::string_view key)>& wanted) const;

 private:
  // Moves the deferred value of `key` into the table, computing it; the lock is held.
  void resolveLocked(std::string_view key) const;

  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string, std::less<>> table_;
  mutable std::map<std::string, std::function<std::string()>, std::less<>> deferred_;
};

}  // namespace platform
