// The blocking operations of a Downloader: the remote transfer of one URL into its cache
// file, the waiting check while someone else transfers it, and the check markers. They
// run on a thread of the download pool and block it.
//
// A waiter (another thread holding the URL, or another process holding the file lock)
// counts the other party's transfer as finished only when the partial file is gone and
// the target was replaced since the waiter's transfer began, judged by the target's inode
// or by the check marker's time. The target's modification time is the server's
// Last-Modified and says nothing about when the file arrived.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "darezeva/cache/http_connection.h"
#include "darezeva/cache/internal/downloader.h"

namespace darezeva::cache::internal {

// Deletes `path` (a link itself, an empty folder too) when something is there; never
// raises. The look comes first because deleting a name that is not there still locks its
// folder, and the side files this is used for are mostly absent.
void removeIfPresent(const std::filesystem::path& path) noexcept;

class Downloader::Blocking {
 public:
  explicit Blocking(Downloader downloader) : d_(std::move(downloader)) {}

  // What one transfer's waiting check keeps from poll to poll.
  class Watch {
   public:
    // The state of `target` and its check marker now, before any waiting.
    [[nodiscard]] static Watch begin(const std::filesystem::path& target);

    // Whether the target was replaced since `begin`: it exists and its inode or its
    // check marker's time differs (a target missing at `begin` counts once it exists).
    [[nodiscard]] bool replaced(const std::filesystem::path& target) const;

    // The announced length, looked up at most once per transfer.
    bool lengthLooked = false;
    std::optional<std::int64_t> length;

   private:
    struct Identity {
      dev_t device;
      ino_t inode;
      friend bool operator==(const Identity&, const Identity&) = default;
    };
    [[nodiscard]] static std::optional<Identity> identity(const std::filesystem::path& path);
    [[nodiscard]] static std::optional<std::int64_t> markerTime(
        const std::filesystem::path& target);

    std::optional<Identity> target_;
    std::optional<std::int64_t> marker_;
  };

  // The transfer of `url` into `file` under the URL lock and the file lock (the locks
  // held elsewhere: the waiting check), reported as downloadingArtifact and
  // downloadedArtifact. `shouldStillDownload` is asked once the file lock is held; false
  // ends the transfer with success and no request.
  [[nodiscard]] Outcome remote(const std::filesystem::path& file, const std::string& url,
                               bool keepHeaderChecksums, const CredentialList& allCredentials,
                               const std::function<bool()>& shouldStillDownload) const;
  // One request and its copy into `partial`, then the move onto `file`; the file lock
  // must be held. Status errors are values; I/O failures raise platform::IoError (a
  // missing remote file: errno ENOENT).
  [[nodiscard]] Outcome doDownload(const std::filesystem::path& file, const std::string& url,
                                   bool keepHeaderChecksums, const CredentialList& allCredentials,
                                   const std::filesystem::path& partial) const;
  // One poll while another party transfers `file`: success once its transfer finished
  // (WrongLength when the file's size differs from the announced length), nothing while
  // it runs (after a 20 ms pause, reporting the partial file's length as watched).
  [[nodiscard]] std::optional<Outcome> checkDownload(const std::filesystem::path& file,
                                                     const std::string& url,
                                                     const CredentialList& allCredentials,
                                                     const std::filesystem::path& partial,
                                                     Watch& watch) const;

  // The check marker's time, absent when it is missing or not positive.
  [[nodiscard]] std::optional<std::int64_t> lastCheck(const std::filesystem::path& file) const;
  // The file's modification time, absent when it is missing or not positive.
  [[nodiscard]] std::optional<std::int64_t> fileLastModified(
      const std::filesystem::path& file) const;
  // The server's last-modified time of `url` by a HEAD request, reported as
  // checkingUpdates and checkingUpdatesResult; a DownloadError "Caught ... while getting
  // last modified time of <url>" for a failed request (thrown under throwExceptions).
  [[nodiscard]] util::Either<ErrorPtr, std::optional<std::int64_t>> urlLastModified(
      const std::string& url, std::optional<std::int64_t> localTime,
      const std::shared_ptr<CacheLogger>& logger, const CredentialList& allCredentials) const;
  // Stamps the check marker with the clock's time (creating it empty); with
  // `updateLinks` and a file named ".directory", rewrites the page's links file, or
  // deletes it when that fails. Raises platform::IoError when the marker cannot be
  // written.
  void doTouchCheckFile(const std::filesystem::path& file, const std::string& url,
                        bool updateLinks) const;

  // The answer's Last-Modified time in milliseconds, absent when missing or not positive.
  [[nodiscard]] static std::optional<std::int64_t> lastModifiedOf(const HttpConnection& connection);

 private:
  Downloader d_;
};

}  // namespace darezeva::cache::internal
