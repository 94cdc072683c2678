// The progress entry of one URL: a download or an update check, as the console logger
// last recorded it. Entries are immutable values shared freely between the reporting
// threads, the redraw thread and the displays; a change is a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace darezeva::cache::loggers {

// A wall clock in milliseconds since 1970-01-01 00:00 UTC; the displays and the logger
// read the time only through one, so that tests can set it.
using Clock = std::function<std::int64_t()>;

// The system's wall clock, as a Clock.
[[nodiscard]] std::int64_t currentTimeMillis();

class RefreshInfo {
 public:
  // One download; `success` is true while it runs and carries the outcome in the copy
  // handed to a display when it ends.
  class DownloadInfo {
   public:
    DownloadInfo(std::int64_t downloaded, std::int64_t previouslyDownloaded,
                 std::optional<std::int64_t> length, std::int64_t startTime, bool updateCheck,
                 bool watching, bool success) noexcept
        : downloaded_(downloaded),
          previouslyDownloaded_(previouslyDownloaded),
          length_(length),
          startTime_(startTime),
          updateCheck_(updateCheck),
          watching_(watching),
          success_(success) {}

    // Bytes of the file received so far.
    std::int64_t downloaded() const noexcept { return downloaded_; }
    // Bytes already present when the transfer began (a resumed partial file).
    std::int64_t previouslyDownloaded() const noexcept { return previouslyDownloaded_; }
    // The total length of the file, when known.
    const std::optional<std::int64_t>& length() const noexcept { return length_; }
    // When the download began, in milliseconds since the epoch.
    std::int64_t startTime() const noexcept { return startTime_; }
    bool updateCheck() const noexcept { return updateCheck_; }
    // The progress is that of a transfer another thread or process performs.
    bool watching() const noexcept { return watching_; }
    bool success() const noexcept { return success_; }

    // downloaded / length, unclamped: above 1 when more bytes arrive than announced,
    // infinite (or not a number when nothing arrived) for a length of 0; nothing without
    // a length.
    [[nodiscard]] std::optional<double> fraction() const noexcept;
    // Bytes per second since startTime, by the system's clock; see rate(now).
    [[nodiscard]] std::optional<double> rate() const;
    // (downloaded - previouslyDownloaded) * 1000 / (now - startTime); nothing unless `now`
    // is later than startTime.
    [[nodiscard]] std::optional<double> rate(std::int64_t now) const noexcept;
    [[nodiscard]] DownloadInfo withSuccess(bool success) const noexcept;

    std::int32_t hashCode() const noexcept;
    // "DownloadInfo(1000, 0, Some(4000), 1700000000000, false, false, true)".
    std::string toString() const;
    friend bool operator==(const DownloadInfo&, const DownloadInfo&) = default;

   private:
    std::int64_t downloaded_;
    std::int64_t previouslyDownloaded_;
    std::optional<std::int64_t> length_;
    std::int64_t startTime_;
    bool updateCheck_;
    bool watching_;
    bool success_;
  };

  // One check whether a cached file changed on the server.
  class CheckUpdateInfo {
   public:
    CheckUpdateInfo(std::optional<std::int64_t> currentTimeOpt,
                    std::optional<std::int64_t> remoteTimeOpt, bool isDone, bool success) noexcept
        : currentTimeOpt_(currentTimeOpt),
          remoteTimeOpt_(remoteTimeOpt),
          isDone_(isDone),
          success_(success) {}

    // The last-modified time of the local copy, milliseconds since the epoch.
    const std::optional<std::int64_t>& currentTimeOpt() const noexcept { return currentTimeOpt_; }
    // The last-modified time the server reported, same unit.
    const std::optional<std::int64_t>& remoteTimeOpt() const noexcept { return remoteTimeOpt_; }
    bool isDone() const noexcept { return isDone_; }
    bool success() const noexcept { return success_; }
    [[nodiscard]] CheckUpdateInfo withSuccess(bool success) const noexcept;

    std::int32_t hashCode() const noexcept;
    // "CheckUpdateInfo(Some(1000), None, false, true)".
    std::string toString() const;
    friend bool operator==(const CheckUpdateInfo&, const CheckUpdateInfo&) = default;

   private:
    std::optional<std::int64_t> currentTimeOpt_;
    std::optional<std::int64_t> remoteTimeOpt_;
    bool isDone_;
    bool success_;
  };

  RefreshInfo(DownloadInfo info) noexcept : value_(info) {}     // NOLINT: a case of the variant
  RefreshInfo(CheckUpdateInfo info) noexcept : value_(info) {}  // NOLINT: a case of the variant

  // The download case, or null for an update check.
  const DownloadInfo* download() const noexcept { return std::get_if<DownloadInfo>(&value_); }
  // The update-check case, or null for a download.
  const CheckUpdateInfo* checkUpdate() const noexcept {
    return std::get_if<CheckUpdateInfo>(&value_);
  }

  // The download's fraction; nothing for an update check.
  [[nodiscard]] std::optional<double> fraction() const noexcept;
  // The download's flag; false for an update check.
  [[nodiscard]] bool watching() const noexcept;
  [[nodiscard]] bool success() const noexcept;
  [[nodiscard]] RefreshInfo withSuccess(bool success) const noexcept;

  std::int32_t hashCode() const noexcept;
  // The printed form of the case.
  std::string toString() const;
  friend bool operator==(const RefreshInfo&, const RefreshInfo&) = default;

 private:
  std::variant<DownloadInfo, CheckUpdateInfo> value_;
};

std::ostream& operator<<(std::ostream& out, const RefreshInfo& info);

}  // namespace darezeva::cache::loggers
