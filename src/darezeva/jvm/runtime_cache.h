// The managed-runtime cache as the Java home lookup asks it: the home folder of a runtime
// id it finds in the runtime index, downloaded and unpacked, or already installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "darezeva/util/task.h"

namespace darezeva::jvm {

// Implementations are immutable values, safe to share between threads; their tasks run
// on whatever executor runs them.
class RuntimeCache {
 public:
  virtual ~RuntimeCache() = default;

  // A task yielding the home folder of the runtime `id`, downloading and unpacking it
  // when needed; it fails with the cache's own errors (a malformed id, a runtime not in
  // the index, download and archive failures).
  [[nodiscard]] virtual darezeva::util::Task<std::string> get(const std::string& id) const = 0;
  // A task yielding the home folder of the runtime `id` when its archive is already
  // unpacked, else nothing; it never downloads, and fails with the cache's own errors.
  [[nodiscard]] virtual darezeva::util::Task<std::optional<std::string>> getIfInstalled(
      const std::string& id) const = 0;

  // The printed form of the cache's record.
  [[nodiscard]] virtual std::string toString() const = 0;
  // Structural equality and the hash that goes with it.
  [[nodiscard]] virtual bool equals(const RuntimeCache& other) const = 0;
  [[nodiscard]] virtual std::int32_t hashCode() const = 0;
};

}  // namespace darezeva::jvm
