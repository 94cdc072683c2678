// The download wrapper's error mapping, its URL lock, and the waiting check's verdicts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/paths/cache_path.h"
#include "platform/io_error.h"
#include "platform/url.h"
#include "tests/darezeva/cache/internal/downloader_fixture.h"

namespace darezeva::cache::internal::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = Downloader::Outcome;

// Five attempts with a first pause of one millisecond that doubles, so tests that go round the
// wait loop finish quickly.
const Retry kRetry(5, std::chrono::milliseconds(1), 2.0);
const std::string kUrl = "https://repo.example/a.jar";

// Flattens an outcome into one string, so that a single comparison checks both whether it failed
// and the exact message. A success has no message and becomes the word "success".
std::string outcomeText(const Outcome& outcome) {
  return outcome ? "success" : outcome.error()->what();
}

// Runs the wrapper around a body that calls `fail`, which is expected to throw; a `fail` that
// returned would show up as "success". The waiting check here never gives a verdict, so the result
// can come only from the body.
Outcome downloadingThrowing(const std::function<void()>& fail) {
  return Downloader::downloading(
      kUrl, "unused", kRetry,
      [&]() -> Outcome {
        fail();
        return Outcome(std::monostate());
      },
      [] { return std::optional<Outcome>(); });
}

TEST(Downloading, FailuresBecomeDownloadErrorsWithFixedMessages) {
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string expected;
  };
  // Two IoError rows differ only in whether there is a message: an empty one drops the
  // parentheses. ENOENT turns the same exception type into "not found", which carries the message
  // but not the URL. The two MalformedUrlError rows show that the message text decides between the
  // hint about custom protocols and the plain form.
  const std::vector<Case> cases = {
      {"io error", [] { throw platform::IoError("Connection refused", ECONNREFUSED); },
       "download error: Caught platform::IoError (Connection refused) while downloading " + kUrl},
      {"io error without message", [] { throw platform::IoError("", EIO); },
       "download error: Caught platform::IoError while downloading " + kUrl},
      {"missing file", [] { throw platform::IoError("/x/a.jar (No such file)", ENOENT); },
       "not found: /x/a.jar (No such file)"},
      {"unknown protocol", [] { throw platform::MalformedUrlError("unknown protocol: s3"); },
       "download error: Caught java.net.MalformedURLException (unknown protocol: s3) while "
       "downloading " +
           kUrl +
           ". Visit https://darezeva.invalid/docs/custom-protocols.html to learn how to handle "
           "custom protocols."},
      {"no protocol", [] { throw platform::MalformedUrlError("no protocol: a.jar"); },
       "download error: Caught platform::MalformedUrlError (no protocol: a.jar) while "
       "downloading " +
           kUrl},
      {"any other", [] { throw std::runtime_error("odd"); },
       "download error: Caught std::runtime_error (odd) while downloading " + kUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeText(downloadingThrowing(c.fail)), c.expected);
  }
}

// Running out of memory is not turned into an outcome but passes through to the caller. Taking the
// lock for the same URL afterwards succeeds only if the wrapper let go of it while the exception
// was leaving.
TEST(Downloading, FatalFailuresLeaveTheWrapperAndFreeTheUrl) {
  EXPECT_THROW((void)downloadingThrowing([] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(CacheLocks::withUrlLock(kUrl, [] { return true; }).has_value());
}

TEST(Downloading, UrlHeldByAnotherThreadAsksTheWaitingCheck) {
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    (void)CacheLocks::withUrlLock(kUrl, [&] {
      // Set from inside the lock, so once the main thread sees it the URL is certainly taken.
      // Without this handshake the wrapper could get the lock first, run its body and return
      // success without a single poll.
      held = true;
      while (!release) std::this_thread::yield();
      return true;
    });
  });
  while (!held) std::this_thread::yield();
  int polls = 0;
  const Outcome outcome = Downloader::downloading(
      kUrl, "unused", kRetry, [] { return Outcome(std::monostate()); },
      [&]() -> std::optional<Outcome> {
        // Polls one and two answer nothing, which means ask again; the third returns an error and
        // ends the wait. The body would have returned success, so a forbidden outcome also shows
        // that the verdict came from the check.
        if (++polls < 3) return std::nullopt;
        return std::unexpected(std::make_shared<const ArtifactError::Forbidden>(kUrl));
      });
  // Released only after the wrapper has returned, so the URL stays locked through all the polls.
  // It must come before the join, since the holder spins until it is set.
  release = true;
  holder.join();
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(outcomeText(outcome), "forbidden: " + kUrl);
}

TEST(Downloading, UnknownProtocolMatchesOnlyItsMessage) {
  // Taking the failure by its own type lets make_exception_ptr keep that type, which the match
  // depends on: the last case has the right text in an IoError and is still refused.
  const auto of = [](auto failure) {
    return Downloader::UnknownProtocol(std::make_exception_ptr(failure)).has_value();
  };
  EXPECT_TRUE(of(platform::MalformedUrlError("unknown protocol: s3")));
  EXPECT_FALSE(of(platform::MalformedUrlError("no protocol: x")));
  EXPECT_FALSE(of(platform::IoError("unknown protocol: s3")));
}

TEST(Downloading, ChecksumHeaderKinds) {
  EXPECT_EQ(Downloader::checksumHeader(), (std::vector<std::string>{"MD5", "SHA1", "SHA256"}));
}

// The waiting check, with the target replaced by hand as another party would.
TEST_F(DownloaderTest, WaitingCheckComparesTheReplacedTargetWithTheAnnouncedLength) {
  // The length of the HEAD reply's body, 1234, is the announced length. Any other method gets a
  // 500, so a success cannot come from fetching the file.
  server_.setHandler([](const Exchange& exchange) -> std::optional<Reply> {
    if (exchange.method != "HEAD") return Reply{500, {}, ""};
    return Reply{200, {}, std::string(1234, 'z')};
  });
  const std::string u = url("a.jar");
  const fs::path file = fileOf(u);
  const fs::path partial = paths::CachePath::temporaryFile(file);
  const auto blocking = make(util::Artifact::apply(u)).blocking();
  // The first size equals the announced length and gives success; the second is 234 bytes short
  // and gives the wrong length error.
  for (const std::size_t size : {std::size_t{1234}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    // Each round starts without a target; otherwise the file left by the first round would already
    // be there when the second watch begins.
    fs::remove_all(root());
    fs::create_directories(file.parent_path());
    test_support::writeFile(partial, std::string(500, 'z'));
    // The watch has to begin before the target is replaced, because the check judges the target
    // against what was there at this point. The poll that follows finds no target yet and so gives
    // no verdict.
    auto watch = Downloader::Blocking::Watch::begin(file);
    EXPECT_FALSE(blocking.checkDownload(file, u, {}, partial, watch).has_value());
    // The partial file is moved into place.
    test_support::writeFile(partial, std::string(size, 'z'));
    fs::rename(partial, file);
    const auto verdict = blocking.checkDownload(file, u, {}, partial, watch);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(outcomeText(*verdict), size == 1234 ? "success"
                                                  : "wrong length: " + fs::absolute(file).string() +
                                                        " (expected 1234 B, got 1000 B)");
  }
  // One HEAD per transfer, however many polls.
  int heads = 0;
  // Two rounds with two polls each make four polls but only two HEAD requests, so a later poll
  // reuses the length kept in the watch.
  for (const auto& request : server_.requests()) heads += request.method == "HEAD";
  EXPECT_EQ(heads, 2);
  // 1234 is the announced length and 500 the size of the partial file at the first poll.
  EXPECT_EQ(logger_->starting("length").front(), "length " + u + " 1234 500 watching");
}

TEST_F(DownloaderTest, WaitingCheckIgnoresAnErrorLengthAndAnUnchangedTarget) {
  // The error page has a body and thus a length of its own, which must not be taken for the length
  // of the file.
  server_.setHandler([](const Exchange&) { return std::optional(Reply{404, {}, "error page"}); });
  const std::string u = url("a.jar");
  const fs::path file = fileOf(u);
  fs::create_directories(file.parent_path());
  test_support::writeFile(file, "old content");
  const fs::path partial = paths::CachePath::temporaryFile(file);
  const auto blocking = make(util::Artifact::apply(u)).blocking();
  auto watch = Downloader::Blocking::Watch::begin(file);
  // The target was there before and is still the same file: still running.
  EXPECT_FALSE(blocking.checkDownload(file, u, {}, partial, watch).has_value());
  EXPECT_FALSE(watch.length.has_value());
  // Replaced without a usable length: accepted without comparison.
  test_support::writeFile(partial, "new");
  // The rename puts a different file under the target's path, which is what the check takes as the
  // end of the other party's transfer.
  fs::rename(partial, file);
  const auto verdict = blocking.checkDownload(file, u, {}, partial, watch);
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(outcomeText(*verdict), "success");
}

TEST_F(DownloaderTest, HeadOfAFileUrlIsRefused) {
  const std::string u = "file:///tmp/a.jar";
  // The refusal comes back as an error value, not as an exception, and its text names the URL
  // twice.
  const auto length = Downloader::contentLength(u, std::nullopt, false, false, {}, std::nullopt,
                                                std::nullopt, logger_, 20);
  ASSERT_FALSE(length.has_value());
  EXPECT_EQ(std::string(length.error()->what()),
            "download error: Cannot do HEAD request with connection HttpConnection(" + u + ") (" +
                u + ")");
  const auto blocking = make(util::Artifact::apply(u)).blocking();
  const auto modified = blocking.urlLastModified(u, std::nullopt, logger_, {});
  ASSERT_FALSE(modified.has_value());
  // Neither refused call may have told the logger that anything started.
  EXPECT_TRUE(logger_->events().empty());
}

TEST_F(DownloaderTest, LastModifiedOfAnUnreachableServerIsADownloadError) {
  std::string closed;
  {
    // The server lives only in this block. Its URL is kept, so the request below goes to an
    // address where it no longer listens.
    test_support::ScopedTempDir other;
    test_support::HttpServer gone(other.path());
    closed = gone.url() + "a.jar";
  }
  const auto blocking = make(util::Artifact::apply(closed)).blocking();
  const auto modified = blocking.urlLastModified(closed, std::nullopt, logger_, {});
  ASSERT_FALSE(modified.has_value());
  const std::string text = modified.error()->what();
  // Only the two ends of the message are compared, since the part between them is the connection
  // failure's own text.
  EXPECT_TRUE(text.starts_with("download error: Caught platform::IoError: ")) << text;
  EXPECT_TRUE(text.ends_with(" while getting last modified time of " + closed)) << text;
}

TEST_F(DownloaderTest, TouchingADirectoryPageWritesItsLinks) {
  const std::string u = url("lib/");
  const fs::path page = fileOf(u);
  // A URL ending in a slash is cached as a file of this name inside the folder.
  ASSERT_EQ(page.filename(), ".directory");
  fs::create_directories(page.parent_path());
  test_support::writeFile(page,
                          "<html><a href=\"../\">../</a><a href=\"a/\">a/</a>"
                          "<a href=\"b.jar\">b.jar</a></html>");
  const auto blocking = make(util::Artifact::apply(u)).blocking();
  // The same page is touched with the flag off and then on; only the second call may write the
  // links file. The parent link is left out of it, and the names are joined by a newline with none
  // at the end.
  blocking.doTouchCheckFile(page, u, false);
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(page, "links")));
  blocking.doTouchCheckFile(page, u, true);
  EXPECT_EQ(test_support::readFile(FileCache::auxiliaryFile(page, "links")), "a/\nb.jar");
  // The check time is read from the fixture's clock, so it can be compared exactly.
  EXPECT_EQ(blocking.lastCheck(page), clock_.now());
}

}  // namespace
}  // namespace darezeva::cache::internal::testing
