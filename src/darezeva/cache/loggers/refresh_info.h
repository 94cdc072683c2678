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
    // The seven fields in order: bytes received, bytes present before the transfer, the
    // total length, the start time, whether it checks for an update, whether another
    // thread or process performs it, and the outcome. The defaults are those of a
    // download just begun: nothing received, no length known, running.
    struct Fields {
      std::int64_t downloaded = 0;
      std::int64_t previouslyDownloaded = 0;
      std::optional<std::int64_t> length = std::nullopt;
      std::int64_t startTime = 0;
      bool updateCheck = false;
      bool watching = false;
      bool success = true;
      friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit DownloadInfo(Fields fields) noexcept : f_(fields) {}

    [[nodiscard]] const Fields& fields() const noexcept { return f_; }
    // Bytes of the file received so far.
    std::int64_t downloaded() const noexcept { return f_.downloaded; }
    // Bytes already present when the transfer began (a resumed partial file).
    std::int64_t previouslyDownloaded() const noexcept { return f_.previouslyDownloaded; }
    // The total length of the file, when known.
    const std::optional<std::int64_t>& length() const noexcept { return f_.length; }
    // When the download began, in milliseconds since the epoch.
    std::int64_t startTime() const noexcept { return f_.startTime; }
    bool updateCheck() const noexcept { return f_.updateCheck; }
    // The progress is that of a transfer another thread or process performs.
    bool watching() const noexcept { return f_.watching; }
    bool success() const noexcept { return f_.success; }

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
    Fields f_;
  };

  // One check whether a cached file changed on the server.
  class CheckUpdateInfo {
   public:
    // The four fields in order: the local and the remote last-modified times, whether the
    // check ended, and its outcome. The defaults are those of a check just begun: no
    // times known, running.
    struct Fields {
      std::optional<std::int64_t> currentTimeOpt = std::nullopt;
      std::optional<std::int64_t> remoteTimeOpt = std::nullopt;
      bool isDone = false;
      bool success = true;
      friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit CheckUpdateInfo(Fields fields) noexcept : f_(fields) {}

    [[nodiscard]] const Fields& fields() const noexcept { return f_; }
    // The last-modified time of the local copy, milliseconds since the epoch.
    const std::optional<std::int64_t>& currentTimeOpt() const noexcept { return f_.currentTimeOpt; }
    // The last-modified time the server reported, same unit.
    const std::optional<std::int64_t>& remoteTimeOpt() const noexcept { return f_.remoteTimeOpt; }
    bool isDone() const noexcept { return f_.isDone; }
    bool success() const noexcept { return f_.success; }
    [[nodiscard]] CheckUpdateInfo withSuccess(bool success) const noexcept;

    std::int32_t hashCode() const noexcept;
    // "CheckUpdateInfo(Some(1000), None, false, true)".
    std::string toString() const;
    friend bool operator==(const CheckUpdateInfo&, const CheckUpdateInfo&) = default;

   private:
    Fields f_;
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
