// The checks of a Downloader that read the disk or ask the server without transferring
// content: the waiting check while another party transfers a file, HEAD requests for
// lengths and last-modified times, and the check markers.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "darezeva/cache/connection_builder.h"
#include "darezeva/cache/internal/auxiliary_files.h"
#include "darezeva/cache/internal/downloader_blocking.h"
#include "darezeva/util/web_page.h"
#include "platform/io_error.h"
#include "platform/text.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"
#include "platform/url.h"

namespace darezeva::cache::internal {

namespace fs = std::filesystem;

namespace {

// Time a waiter sleeps in each poll that finds the transfer still running, so waiting does not
// spin on the file system.
constexpr std::chrono::milliseconds kPollPause{20};

// Modification time in whole milliseconds, the rest cut off: 5 s and 7,900,000 ns give 5007. Every
// stat failure, not just a missing file, reads as absent. Without `followLinks` a link's own time
// is returned.
std::optional<std::int64_t> modifiedMillis(const fs::path& path, bool followLinks) {
  struct stat info {};
  const int rc = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (rc != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// A URL that does not parse counts as not HTTP, so callers answer it with an error value instead
// of letting the parse exception out.
bool isHttpUrl(const std::string& url) {
  try {
    const std::string protocol = platform::Url::parse(url).protocol;
    return protocol == "http" || protocol == "https";
  } catch (const platform::MalformedUrlError&) {
    return false;
  }
}

// The text ends up in a DownloadError, so only the masked form of the URL goes into it.
std::string cannotHead(const std::string& url) {
  const std::string shown = platform::maskedUrl(url);
  return "Cannot do HEAD request with connection HttpConnection(" + shown + ") (" + shown + ")";
}

std::unique_ptr<HttpConnection> headRequest(
    const std::string& url, const std::optional<util::Authentication>& authentication,
    bool followHttpToHttps, bool followHttpsToHttp, const Downloader::CredentialList& credentials,
    const std::optional<std::string>& extraCaFile,
    const std::optional<std::int32_t>& maxRedirections,
    std::shared_ptr<const UrlCheck> urlCheck = nullptr) {
  return ConnectionBuilder::apply(url)
      .withAuthentication(authentication)
      .withFollowHttpToHttpsRedirections(followHttpToHttps)
      .withFollowHttpsToHttpRedirections(followHttpsToHttp)
      .withAutoCredentials(credentials)
      .withExtraCaFileOpt(extraCaFile)
      .withMethod("HEAD")
      .withMaxRedirectionsOpt(maxRedirections)
      .withUrlCheck(std::move(urlCheck))
      .connection();
}

// "type: message" (the type alone without a message), and the message.
std::pair<std::string, std::optional<std::string>> textForm(const std::exception_ptr& failure) {
  // Rethrowing is the only way to reach the exception's type and message behind an exception_ptr.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const std::string type = Downloader::typeName(e);
    const std::string message = e.what();
    if (message.empty()) return {type, std::nullopt};
    return {type + ": " + message, message};
  } catch (...) {
    // Anything not derived from std::exception has neither a type name nor a message to show.
    return {"unknown failure", std::nullopt};
  }
}

}  // namespace

// Must run before the wait starts. A snapshot taken after the other party's move would hold the
// new file as its baseline, and `replaced` would keep answering false.
Downloader::Blocking::Watch Downloader::Blocking::Watch::begin(const fs::path& target) {
  Watch watch;
  watch.target_ = identity(target);
  watch.marker_ = markerTime(target);
  return watch;
}

bool Downloader::Blocking::Watch::replaced(const fs::path& target) const {
  const std::optional<Identity> now = identity(target);
  if (!now) return false;
  // The optionals compare as a whole, so absent against present is a difference; that is how a
  // target missing at `begin` counts once it exists. The marker's time covers a new file that was
  // given the old inode number again.
  return now != target_ || markerTime(target) != marker_;
}

// Follows links, so a linked target is identified by the file behind it. The device is kept as
// well because inode numbers are unique only within one file system.
std::optional<Downloader::Blocking::Watch::Identity> Downloader::Blocking::Watch::identity(
    const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

// Keeps zero and negative times, unlike `lastCheck`, since the value is only compared for a
// difference.
std::optional<std::int64_t> Downloader::Blocking::Watch::markerTime(const fs::path& target) {
  return modifiedMillis(ttlFile(target), false);
}

std::optional<Downloader::Outcome> Downloader::Blocking::checkDownload(
    const fs::path& file, const std::string& url, const CredentialList& allCredentials,
    const fs::path& partial, Watch& watch) const {
  const auto lookLengthUp = [&] {
    if (watch.lengthLooked) return;
    // Set before the request, so a lookup that fails or throws is not repeated at every poll.
    watch.lengthLooked = true;
    const auto& authentication = d_.artifact().authentication();
    const auto length =
        contentLength(url, authentication, d_.transfer().followHttpToHttpsRedirections,
                      d_.transfer().followHttpsToHttpRedirections, allCredentials,
                      d_.transfer().sslSocketFactoryOpt, d_.transfer().hostnameVerifierOpt,
                      d_.transfer().logger, d_.transfer().maxRedirections);
    // An error and an unknown length end alike: `watch.length` stays empty and the wait goes on
    // without progress reports.
    if (length) watch.length = *length;
  };
  const auto report = [&](std::int64_t already) {
    if (watch.length) d_.transfer().logger->downloadLength(url, *watch.length, already, true);
  };
  std::error_code ignored;
  // Both conditions are needed: a missing partial file alone is also the state before the other
  // party has written anything.
  const auto finished = [&] { return !fs::exists(partial, ignored) && watch.replaced(file); };

  if (finished()) {
    lookLengthUp();
    if (!watch.length) return Outcome(std::monostate());
    report(*watch.length);
    // If the size cannot be read, file_size returns the largest uintmax_t, which turns into -1
    // here. No announced length is negative, so this ends as WrongLength.
    const auto size = static_cast<std::int64_t>(fs::file_size(file, ignored));
    if (size == *watch.length) return Outcome(std::monostate());
    return std::unexpected(std::make_shared<const ArtifactError::WrongLength>(
        size, *watch.length, fs::absolute(file).string()));
  }
  std::this_thread::sleep_for(kPollPause);
  struct stat info {};
  // A partial file that is missing, or is not a regular file, counts as zero bytes.
  const std::int64_t partialLength = ::lstat(partial.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                                         ? static_cast<std::int64_t>(info.st_size)
                                         : 0;
  // The transfer may have ended during the pause. Looking again avoids reporting zero bytes for a
  // finished file and waiting another round; a partial file with content shows that it still runs,
  // so the second look is skipped.
  if (partialLength == 0 && finished()) {
    lookLengthUp();
    if (watch.length) report(*watch.length);
    return Outcome(std::monostate());
  }
  lookLengthUp();
  report(partialLength);
  return std::nullopt;
}

// The error value is used only for a URL that is not HTTP. An unusable answer gives success with
// an absent length, and exceptions from the request pass through to the caller.
util::Either<Downloader::ErrorPtr, std::optional<std::int64_t>> Downloader::contentLength(
    const std::string& url, const std::optional<util::Authentication>& authentication,
    bool followHttpToHttpsRedirections, bool followHttpsToHttpRedirections,
    const CredentialList& credentials, const std::optional<std::string>& sslSocketFactoryOpt,
    const std::optional<std::string>& /*hostnameVerifierOpt*/,
    const std::shared_ptr<CacheLogger>& logger,
    const std::optional<std::int32_t>& maxRedirections) {
  using Result = util::Either<ErrorPtr, std::optional<std::int64_t>>;
  if (!isHttpUrl(url)) {
    return std::unexpected(std::make_shared<const ArtifactError::DownloadError>(cannotHead(url)));
  }
  std::unique_ptr<HttpConnection> connection =
      headRequest(url, authentication, followHttpToHttpsRedirections, followHttpsToHttpRedirections,
                  credentials, sslSocketFactoryOpt, maxRedirections);
  logger->gettingLength(url);
  std::optional<std::int64_t> length;
  // An error page's length, or the length of an encoded body, says nothing of the file.
  const int status = connection->status();
  const std::optional<std::string> encoding = connection->header("Content-Encoding");
  if (status >= 200 && status <= 299 && (!encoding || *encoding == "identity")) {
    if (const auto text = connection->header("Content-Length")) {
      // Text that does not parse, or a negative number, leaves the length absent.
      const auto value = platform::parseDecimal<std::int64_t>(platform::trim(*text));
      if (value && *value >= 0) length = value;
    }
  }
  connection->close();
  logger->gettingLengthResult(url, length);
  return Result(length);
}

std::optional<std::int64_t> Downloader::Blocking::lastCheck(const fs::path& file) const {
  const std::optional<std::int64_t> time = modifiedMillis(ttlFile(file), false);
  // A marker stamped at the epoch or earlier counts as no check at all.
  if (time && *time > 0) return time;
  return std::nullopt;
}

std::optional<std::int64_t> Downloader::Blocking::fileLastModified(const fs::path& file) const {
  // Follows links to the content's own time, whereas the marker is read without following.
  const std::optional<std::int64_t> time = modifiedMillis(file, true);
  if (time && *time > 0) return time;
  return std::nullopt;
}

util::Either<Downloader::ErrorPtr, std::optional<std::int64_t>>
Downloader::Blocking::urlLastModified(const std::string& url, std::optional<std::int64_t> localTime,
                                      const std::shared_ptr<CacheLogger>& logger,
                                      const CredentialList& allCredentials) const {
  using Result = util::Either<ErrorPtr, std::optional<std::int64_t>>;
  if (!isHttpUrl(url)) {
    return std::unexpected(std::make_shared<const ArtifactError::DownloadError>(cannotHead(url)));
  }
  try {
    std::unique_ptr<HttpConnection> connection = headRequest(
        url, d_.artifact().authentication(), d_.transfer().followHttpToHttpsRedirections,
        d_.transfer().followHttpsToHttpRedirections, allCredentials,
        d_.transfer().sslSocketFactoryOpt, d_.transfer().maxRedirections, d_.urlCheck());
    logger->checkingUpdates(url, localTime);
    const std::optional<std::int64_t> remote = lastModifiedOf(*connection);
    connection->close();
    logger->checkingUpdatesResult(url, localTime, remote);
    return Result(remote);
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on as it is, not turned into a download error.
    throw;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // The message appears twice when there is one: type T with message m gives "Caught T: m (m)
    // while getting last modified time of ...", and without a message just "Caught T while ...".
    const auto [text, message] = textForm(failure);
    std::string reason = "Caught " + text;
    if (message) reason += " (" + *message + ")";
    reason += " while getting last modified time of " + platform::maskedUrl(url);
    if (throwExceptions()) throw ArtifactError::DownloadError(reason, failure);
    return std::unexpected(std::make_shared<const ArtifactError::DownloadError>(reason, failure));
  }
}

void Downloader::Blocking::doTouchCheckFile(const fs::path& file, const std::string& url,
                                            bool updateLinks) const {
  const std::int64_t now = d_.clock()();
  const fs::path marker = ttlFile(file);
  // O_NOFOLLOW makes the open fail on a link, so the time is never set on some other file; this
  // matches the readers, which do not follow links either. Without O_TRUNC an existing marker
  // keeps its content.
  platform::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) throw platform::IoError::fromErrno("cannot create " + marker.string());
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time alone; tv_sec is ignored with this value.
  times[0].tv_nsec = UTIME_OMIT;
  // Splits milliseconds into seconds and nanoseconds: 1700000001234 becomes 1700000001 s and
  // 234000000 ns, which `modifiedMillis` turns back into the same number.
  times[1].tv_sec = static_cast<time_t>(now / 1000);
  times[1].tv_nsec = static_cast<long>((now % 1000) * 1000000);
  if (::futimens(fd.get(), times) != 0) {
    throw platform::IoError::fromErrno("cannot set the time of " + marker.string());
  }
  fd.close();
  // The marker is already stamped here, so trouble with the links file neither undoes the check
  // nor reaches the caller, except for running out of memory.
  if (!updateLinks || file.filename() != ".directory") return;
  const fs::path links = auxiliaryFile(file, "links");
  try {
    const std::string page = platform::readFileBytes(file);
    std::string joined;
    // One entry per line with no newline at the end; a page without entries gives an empty links
    // file, not a missing one.
    for (const std::string& entry : util::WebPage::listElements(url, page)) {
      if (!joined.empty()) joined += '\n';
      joined += entry;
    }
    platform::writeFileAtomically(links, joined, platform::Durability::kVisibleOnly);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    std::error_code ignored;
    // A links file from an earlier page must not remain beside the new page, where it would pass
    // for its list.
    fs::remove(links, ignored);
  }
}

// Hidden sibling of the file: "dir/a.jar" gives "dir/.a.jar.checked". The stamping and all reads
// of the marker here go through this name, so changing it makes existing markers look missing.
fs::path Downloader::ttlFile(const fs::path& file) {
  std::string name = ".";
  name += file.filename().string();
  name += ".checked";
  return file.parent_path() / name;
}

// Same scheme with another ending: "dir/a.jar" gives "dir/.a.jar.error".
fs::path Downloader::errFile(const fs::path& file) {
  std::string name = ".";
  name += file.filename().string();
  name += ".error";
  return file.parent_path() / name;
}

}  // namespace darezeva::cache::internal
