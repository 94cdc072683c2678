// Building archives for the unpacking tests with the real tools (tar, zip, ar, gzip, xz),
// and by hand where a tool refuses to write a hostile archive.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace darezeva::cache::testing {

// The first of `tools` not found on the search path, nothing when all are there.
[[nodiscard]] std::optional<std::string> missingTool(const std::vector<std::string>& tools);

// Skips the running test when one of `tools` is missing.
#define SKIP_WITHOUT_TOOLS(...)                                                  \
  do {                                                                           \
    if (auto missing = ::darezeva::cache::testing::missingTool({__VA_ARGS__})) { \
      GTEST_SKIP() << "the tool " << *missing << " is not installed";            \
    }                                                                            \
  } while (false)

// Runs `argv` in the folder `workdir` (this process's working folder when empty) and
// returns what it printed. Raises std::runtime_error, with the output, when it fails.
std::string runTool(const std::vector<std::string>& argv,
                    const std::filesystem::path& workdir = {});

// The modification time (seconds since the epoch) fixtures are given by default.
inline constexpr std::int64_t kFixtureTime = 1'600'000'000;

// Writes `content` to `path` (creating its folders) with `mode` and the modification time
// `mtime` (seconds since the epoch).
void writeEntry(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644,
                std::int64_t mtime = kFixtureTime);

// Sets the modification time of `path` (not following a link) to `mtime` seconds.
void setTime(const std::filesystem::path& path, std::int64_t mtime);
// The modification time of `path` (not following a link) in nanoseconds.
[[nodiscard]] std::int64_t timeOf(const std::filesystem::path& path);
// The permission bits of `path` (not following a link).
[[nodiscard]] mode_t modeOf(const std::filesystem::path& path);
// This process's umask.
[[nodiscard]] mode_t currentUmask();

// Replaces the link name `from` by `to` (no longer than the field) in every tar header of
// the archive at `path` whose link name is `from`, fixing the header checksums: a hard
// link target that tar itself would never write.
void patchTarLinkNames(const std::filesystem::path& path, std::string_view from,
                       std::string_view to);

// One member of a hand-made ar archive.
struct ArMember {
  std::string name;  // written as the GNU short name `name` + "/", or in BSD form when long
  std::string data;
  std::int64_t mtime = kFixtureTime;
  std::string mode = "100644";  // octal, as ar writes it
  bool bsdName = false;         // "#1/" + length, the name before the data
  bool rawName = false;         // `name` written into the name field as it is
};
// The bytes of an ar archive of `members`.
[[nodiscard]] std::string arArchive(const std::vector<ArMember>& members);

// `size` bytes that compress badly and hold no zero byte, so that neither a compressor nor
// a zero-filled file passes for them.
[[nodiscard]] std::string noise(std::size_t size);

// Whether the file at `path` holds exactly `expected`; on a difference it says where, without
// printing bytes that may not be text.
[[nodiscard]] ::testing::AssertionResult holdsBytes(const std::filesystem::path& path,
                                                    std::string_view expected);

// Every path below `dir` (links not followed), relative to it, sorted.
[[nodiscard]] std::vector<std::string> listTree(const std::filesystem::path& dir);

}  // namespace darezeva::cache::testing
