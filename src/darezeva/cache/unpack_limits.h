// How much one unpacking may write: a cap on the bytes of all entries together and one on
// the number of entries, so that a hostile or broken archive (a "zip bomb") fails instead
// of filling the disk.
#pragma once

#include <cstdint>
#include <optional>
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

// What one unpacking (or one read-through of an archive) has used of its limits. An entry
// costs what it declares (a sparse file or a lying header would otherwise make a huge
// file out of a few bytes of data) or what its data reaches, whichever is more. Not
// thread-safe; one per unpacking.
class UnpackBudget {
 public:
  explicit UnpackBudget(const UnpackLimits& limits) : limits_(limits) {}

  // A new entry that declares `declaredSize` bytes of data (nothing when it declares
  // none). Raises UnpackError "Maximum entry count limit reached" past the entry cap and
  // "Maximum output size limit reached" past the byte cap.
  void startEntry(std::optional<std::int64_t> declaredSize);
  // The current entry's data now reaches `end` bytes from its start (holes included).
  // Raises UnpackError "Maximum output size limit reached" past the byte cap.
  void reachData(std::int64_t end);

  std::int64_t bytes() const noexcept { return bytes_; }
  std::int64_t entries() const noexcept { return entries_; }

 private:
  void charge(std::int64_t bytes);

  UnpackLimits limits_;
  std::int64_t bytes_ = 0;
  std::int64_t entries_ = 0;
  std::int64_t entryCharged_ = 0;  // what the current entry has cost so far
};

}  // namespace darezeva::cache
