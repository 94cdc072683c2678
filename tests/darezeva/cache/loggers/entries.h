// Progress entries and screen bytes for the display and logger tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "darezeva/cache/loggers/refresh_info.h"

namespace darezeva::cache::loggers::testing {

// The start time of the entries below, in milliseconds since the epoch.
inline constexpr std::int64_t kStart = 1'700'000'000'000;

inline RefreshInfo download(std::int64_t downloaded, std::optional<std::int64_t> length = {},
                            bool watching = false, bool success = true,
                            std::int64_t previouslyDownloaded = 0,
                            std::int64_t startTime = kStart) {
  return RefreshInfo::DownloadInfo({.downloaded = downloaded,
                                    .previouslyDownloaded = previouslyDownloaded,
                                    .length = length,
                                    .startTime = startTime,
                                    .watching = watching,
                                    .success = success});
}

inline RefreshInfo check(std::optional<std::int64_t> current, std::optional<std::int64_t> remote,
                         bool isDone = false, bool success = true) {
  return RefreshInfo::CheckUpdateInfo(
      {.currentTimeOpt = current, .remoteTimeOpt = remote, .isDone = isDone, .success = success});
}

// The control sequences of the displays, as bytes.
inline std::string up(int n) { return "\x1b[" + std::to_string(n) + "A"; }
inline std::string down(int n) { return "\x1b[" + std::to_string(n) + "B"; }
inline const std::string kClear = "\x1b[2K";
inline const std::string kHome = "\x1b[10000D";

}  // namespace darezeva::cache::loggers::testing
