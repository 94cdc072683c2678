// How much one unpacking may write: a cap on the bytes of all entries together and one on
// the number of entries, so that a hostile or broken archive (a "zip bomb") fails instead
// of filling the disk.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace platform {
class Environment;
class SystemProperties;
}  // namespace platform

namespace darezeva::cache {

struct UnpackLimits {
  // Generous: a Java runtime unpacks to a few hundred MB in a few thousand files.
  static constexpr std::int64_t kDefaultMaxBytes = std::int64_t{16} << 30;
  static constexpr std::int64_t kDefaultMaxEntries = 1'000'000;

  static constexpr std::string_view kMaxBytesVariable = "DAREZEVA_UNPACK_MAX_BYTES";
  static constexpr std::string_view kMaxBytesProperty = "darezeva.unpack.max-bytes";
  static constexpr std::string_view kMaxEntriesVariable = "DAREZEVA_UNPACK_MAX_ENTRIES";
  static constexpr std::string_view kMaxEntriesProperty = "darezeva.unpack.max-entries";

  // The most bytes the entries of one archive (or one decompressed file) may hold.
  std::int64_t maxBytes = kDefaultMaxBytes;
  // The most entries one archive may hold, folders and links included.
  std::int64_t maxEntries = kDefaultMaxEntries;

  // The limits the settings give: each from its environment variable, else its system
  // property, else its default. A value that is not a positive decimal integer is
  // reported on `warnings` and ignored.
  [[nodiscard]] static UnpackLimits fromSettings(const platform::Environment& env,
                                                 const platform::SystemProperties& props,
                                                 std::ostream& warnings);
  // The limits of this process, read from its settings on first use (warnings go to
  // standard error). Thread-safe.
  [[nodiscard]] static const UnpackLimits& process();

  bool operator==(const UnpackLimits&) const = default;
};

}  // namespace darezeva::cache
