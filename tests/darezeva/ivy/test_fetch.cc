/*
 * Builds fetch functions that answer an artifact's URL from a map, from the disk or from a
 * loopback HTTP server. Each passes its own reader to one shared helper, which wraps it in a
 * delayed task, so nothing is logged or read until the task runs. The disk and HTTP readers treat
 * a URL ending in ".links" as a request for a folder listing.
 */
#include "tests/darezeva/ivy/test_fetch.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/http_server.h"

namespace darezeva::ivy::testing {
namespace {

using Result = util::Either<std::string, std::string>;
using Lookup = util::EitherT<std::string, std::string>;

constexpr std::string_view kLinks = ".links";

Result notFound(const std::string& url) { return std::unexpected("not found: " + url); }

// A fetch whose task logs the URL and answers `read(url)`.
template <class Read>
core::Repository::Fetch logging(std::shared_ptr<FetchLog> log, Read read) {
  // The task holds its own copies of the log pointer, the reader and the URL, because it may run
  // after this call and the artifact are gone.
  return [log = std::move(log), read = std::move(read)](const util::Artifact& artifact) {
    return Lookup(util::Task<Result>::delay([log, read, url = artifact.url()] {
      // Logged before reading, so a fetch that finds nothing is recorded too.
      log->add(url);
      return read(url);
    }));
  };
}

std::string joinedLines(std::vector<std::string> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Newlines go between names only, so an empty folder gives an empty text.
    if (i > 0) out += '\n';
    out += names[i];
  }
  return out;
}

}  // namespace

void FetchLog::add(std::string url) {
  std::lock_guard<std::mutex> guard(lock_);
  urls_.push_back(std::move(url));
}

std::vector<std::string> FetchLog::urls() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is made under the lock, so the caller can read it while other fetches still add URLs.
  return urls_;
}

void FetchLog::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  urls_.clear();
}

core::Repository::Fetch mapFetch(std::map<std::string, std::string> texts,
                                 std::shared_ptr<FetchLog> log) {
  return logging(std::move(log), [texts = std::move(texts)](const std::string& url) {
    const auto it = texts.find(url);
    return it == texts.end() ? notFound(url) : Result(it->second);
  });
}

core::Repository::Fetch fileFetch(std::shared_ptr<FetchLog> log) {
  return logging(std::move(log), [](const std::string& url) {
    if (!url.starts_with("file://")) return notFound(url);
    const std::string path = url.substr(7);
    if (path.ends_with(kLinks)) {
      const std::filesystem::path folder = path.substr(0, path.size() - kLinks.size());
      std::error_code error;
      // The overload with an error code returns false for a missing folder instead of throwing.
      if (!std::filesystem::is_directory(folder, error)) return notFound(url);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
      }
      // Directory iteration has no specified order; sorting makes the listing repeatable.
      std::sort(names.begin(), names.end());
      return Result(joinedLines(std::move(names)));
    }
    std::optional<std::string> content = test_support::readFile(path);
    if (!content || std::filesystem::is_directory(path)) return notFound(url);
    return Result(std::move(*content));
  });
}

core::Repository::Fetch httpFetch(std::shared_ptr<FetchLog> log) {
  return logging(std::move(log), [](const std::string& url) {
    constexpr std::string_view kHost = "http://127.0.0.1:";
    if (!url.starts_with(kHost)) return notFound(url);
    const std::size_t slash = url.find('/', kHost.size());
    if (slash == std::string::npos) return notFound(url);
    const auto port =
        static_cast<std::uint16_t>(std::stoi(url.substr(kHost.size(), slash - kHost.size())));
    std::string target = url.substr(slash);
    const bool links = target.ends_with(kLinks);
    if (links) target.resize(target.size() - kLinks.size());
    const test_support::HttpResponse response = test_support::httpGet(port, target);
    if (response.status != 200) return notFound(url);
    if (!links) return Result(response.body);
    constexpr std::string_view kHref = "href=\"";
    std::vector<std::string> names;
    for (std::size_t at = response.body.find(kHref); at != std::string::npos;
         at = response.body.find(kHref, at)) {
      // Moving past the opening quote also makes the next search advance, so the loop ends.
      at += kHref.size();
      const std::size_t end = response.body.find('"', at);
      if (end == std::string::npos) break;
      const std::string name = response.body.substr(at, end - at);
      if (name != "./" && name != "../" && name != "." && name != ".." && name != "/") {
        names.push_back(name);
      }
    }
    // Names stay in page order here, unlike the sorted listing from disk.
    return Result(joinedLines(std::move(names)));
  });
}

}  // namespace darezeva::ivy::testing
