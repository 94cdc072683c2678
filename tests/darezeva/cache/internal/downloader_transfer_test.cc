// The remote transfer against a fault-injecting loopback server: status mapping, server
// errors tried again, resumption, broken and stalled bodies, gzip, header checksums. In
// every case no incomplete or error content ends up as the cached file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "darezeva/cache/file_digest.h"
#include "darezeva/cache/http_connection.h"
#include "darezeva/paths/cache_path.h"
#include "platform/message_digest.h"
#include "platform/system_properties.h"
#include "tests/darezeva/cache/connection_test_support.h"
#include "tests/darezeva/cache/internal/downloader_fixture.h"
#include "tests/support/concurrency.h"

namespace darezeva::cache::internal::testing {
namespace {

namespace fs = std::filesystem;
using cache::testing::ScopedProperty;

// Runs real downloads against a local server whose handler each test sets, then compares the
// result message, the files on disk, the requests received and the logged events. Handlers often
// count their calls to fail the first request and answer later ones, which shows whether a run
// tries again, resumes or starts over. Partial files are planted beforehand or left by a failed
// run. Loops that reuse one URL for successful downloads must empty the cache root between cases,
// or the cached file would be found. Bodies come from a repeating letter pattern, so misplaced
// bytes show up in comparisons.
std::string content(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7) % 26);
  return out;
}

// Compresses in a single call: the buffer is sized by deflateBound, so Z_FINISH can reach the end
// of the stream at once, and is then cut down to the bytes really written.
std::string gzipped(std::string_view data) {
  z_stream stream{};
  // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip header
  // and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A handler that serves `body` at `path`, honouring "Range: bytes=n-" when `ranges`.
test_support::HttpServer::Handler serving(std::string path, std::string body, bool ranges) {
  // Path and body are captured by copy, so the handler stays valid after the arguments of this
  // call are gone.
  return [=](const Exchange& exchange) -> std::optional<Reply> {
    if (exchange.target != path) return std::nullopt;
    const auto range = exchange.header("Range");
    if (ranges && range && range->starts_with("bytes=")) {
      // Parsing stops at the dash, so \"bytes=1000-\" gives 1000. For a body of 5000 bytes the
      // answer is then \"bytes 1000-4999/5000\" with the last 4000 bytes; the end position is
      // inclusive, hence the size minus one.
      const std::size_t from = std::stoul(range->substr(6));
      return Reply{206,
                   {{"Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(body.size() - 1) + "/" +
                                          std::to_string(body.size())}},
                   body.substr(from)};
    }
    // Without range support a request that carries a Range header still gets the whole body with
    // status 200, which tells the client that its partial file was not continued.
    return Reply{200, {}, body};
  };
}

TEST_F(DownloaderTest, ServerErrorThenSuccessDownloadsOnTheSecondRequest) {
  std::atomic<int> calls{0};
  server_.setHandler([&](const Exchange&) -> std::optional<Reply> {
    // The counter is compared before it is raised, so only the first request sees 0 and gets the
    // 503.
    if (calls++ == 0) return Reply{503, {}, "busy"};
    return Reply{200, {}, "payload"};
  });
  const std::string u = url("lib.jar");
  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(result), "success");
  EXPECT_EQ(test_support::readFile(result.file), "payload");
  EXPECT_EQ(gets("/lib.jar"), 2);
}

TEST_F(DownloaderTest, ServerErrorsAreTriedABoundedNumberOfTimes) {
  server_.setHandler([](const Exchange&) { return std::optional(Reply{503, {}, "busy"}); });
  const std::string u = url("lib.jar");
  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(result), "retryable server error: " + u + " (HTTP 503)");
  // The count includes the first attempt: one request and four more.
  EXPECT_EQ(gets("/lib.jar"), 5);
  EXPECT_FALSE(fs::exists(result.file));
}

TEST_F(DownloaderTest, StatusesMapToTheirErrorsAndLeaveNoFile) {
  const std::string u = url("lib.jar");
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expected;
  };
  // The opening parenthesis is closed in each row, after the status and the URL have been added.
  const std::string ioError =
      "download error: Caught platform::IoError (Server returned HTTP "
      "response code: ";
  // A 410 reads like a 404, and a realm named by the server is appended to the unauthorized
  // message. The 302 carries no Location header, so there is nowhere to go on to and it ends as an
  // error like the 400. Even a 204, a success status, does not count as a download.
  const std::vector<Case> cases = {
      {404, {}, "not found: " + u},
      {403, {}, "forbidden: " + u},
      {401, {}, "unauthorized: " + u},
      {401, {{"WWW-Authenticate", "Basic realm=\"Private\""}}, "unauthorized: " + u + " (Private)"},
      {410, {}, "not found: " + u},
      {400, {}, ioError + "400 for URL: " + u + ") while downloading " + u},
      {600, {}, ioError + "600 for URL: " + u + ") while downloading " + u},
      {204, {}, ioError + "204 for URL: " + u + ") while downloading " + u},
      {302, {}, ioError + "302 for URL: " + u + ") while downloading " + u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.setHandler([&](const Exchange&) {
      return std::optional(Reply{c.status, c.headers, "an error page"});
    });
    const DownloadResult result = runOne(make(util::Artifact::apply(u)));
    EXPECT_EQ(message(result), c.expected);
    // Each reply has an error page as its body, so a file here would mean that the page had been
    // cached as the artifact.
    EXPECT_FALSE(fs::exists(result.file));
  }
}

TEST_F(DownloaderTest, PermanentNotFoundOnlyFor404) {
  const std::string u = url("lib.jar");
  for (const int status : {404, 410}) {
    SCOPED_TRACE(status);
    server_.setHandler([&](const Exchange&) { return std::optional(Reply{status, {}, ""}); });
    const DownloadResult result = runOne(make(util::Artifact::apply(u)));
    const auto* notFound = dynamic_cast<const ArtifactError::NotFound*>(result.errorOpt->get());
    ASSERT_NE(notFound, nullptr);
    // The flag has three states: a 404 sets it to true, whereas a 410 leaves it unset rather than
    // false.
    EXPECT_EQ(notFound->permanent(), status == 404 ? std::optional(true) : std::nullopt);
  }
}

TEST_F(DownloaderTest, ResumptionHonouredAppendsToThePartialFile) {
  const std::string body = content(5000);
  server_.setHandler(serving("/lib.jar", body, true));
  const std::string u = url("lib.jar");
  const fs::path file = fileOf(u);
  fs::create_directories(file.parent_path());
  // Plants the first 1000 of the 5000 bytes where the downloader looks for an earlier attempt.
  // They are a true prefix of the body, so appending the rest gives the exact content.
  test_support::writeFile(paths::CachePath::temporaryFile(file), body.substr(0, 1000));

  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(result), "success");
  EXPECT_EQ(test_support::readFile(file), body);
  EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(file)));
  ASSERT_EQ(server_.exchanges().size(), 1u);
  EXPECT_EQ(server_.exchanges()[0].header("Range"), "bytes=1000-");
  // The length event carries the full size and then the part already present, not the 4000 bytes
  // still to come.
  EXPECT_EQ(logger_->starting("length"), std::vector<std::string>{"length " + u + " 5000 1000"});
  // Progress counts from the start of the file, so the 1000 bytes found on disk are included in
  // the first figure.
  EXPECT_EQ(logger_->starting("progress").front(), "progress " + u + " 5000");
}

TEST_F(DownloaderTest, ResumptionIgnoredStartsOver) {
  const std::string body = content(5000);
  server_.setHandler(serving("/lib.jar", body, false));
  const std::string u = url("lib.jar");
  const fs::path file = fileOf(u);
  fs::create_directories(file.parent_path());
  // These 30 bytes are no prefix of the body. If the downloader appended to them after a plain
  // 200, the cached file would be corrupt.
  test_support::writeFile(paths::CachePath::temporaryFile(file), "stale bytes of another content");

  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(result), "success");
  EXPECT_EQ(test_support::readFile(file), body);
  // The event still reports the 30 bytes found on disk, although the transfer then starts over and
  // none of them end up in the file.
  EXPECT_EQ(logger_->starting("length"), std::vector<std::string>{"length " + u + " 5000 30"});
}

// A body cut off by FIN or RST keeps what arrived as the partial file, and the same run
// resumes from there, as it tries again after a server error.
TEST_F(DownloaderTest, DroppedConnectionMidBodyIsResumedWithinTheRun) {
  const std::string body = content(40000);
  const std::string u = url("lib.jar");
  for (const Reply::Fault fault : {Reply::Fault::kCloseMidBody, Reply::Fault::kResetMidBody}) {
    SCOPED_TRACE(static_cast<int>(fault));
    const fs::path file = fileOf(u);
    // Both faults use the same URL. Without emptying the cache the second round would find the
    // finished file, and without clearing the log its request count would include the first
    // round's.
    fs::remove_all(root());
    server_.clearRequests();
    std::atomic<int> calls{0};
    const auto honouring = serving("/lib.jar", body, true);
    server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
      // Only the first answer is cut; the next request goes to a handler that honours ranges, so a
      // resumed transfer can complete.
      if (calls++ == 0) return Reply{200, {}, body, fault};
      return honouring(exchange);
    });
    const DownloadResult result = runOne(make(util::Artifact::apply(u)));
    EXPECT_EQ(message(result), "success");
    // Comparing inside EXPECT_TRUE keeps two bodies of 40000 bytes out of the failure output.
    EXPECT_TRUE(test_support::readFile(file) == body);
    EXPECT_FALSE(fs::exists(paths::CachePath::temporaryFile(file)));
    const auto exchanges = server_.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    // Nothing was on disk before the first request, so it must ask for the whole file.
    EXPECT_FALSE(exchanges[0].header("Range"));
    // A reset may drop what the kernel had received, even the head: then nothing is kept
    // and the second request asks for everything.
    if (fault == Reply::Fault::kCloseMidBody) {
      ASSERT_TRUE(exchanges[1].header("Range"));
      const std::size_t from = std::stoul(exchanges[1].header("Range")->substr(6));
      // Some bytes must have been kept, or the Range header would be pointless; at most 20000,
      // half the body, can have arrived before the cut.
      EXPECT_GT(from, 0u);
      EXPECT_LE(from, body.size() / 2);
    }
  }
}

// A server that cuts every body is asked a bounded number of times; what arrived stays as
// the partial file, and a later run resumes from it.
TEST_F(DownloaderTest, ABodyCutEveryTimeFailsAfterTheRetriesAndARerunResumes) {
  const std::string body = content(40000);
  const std::string u = url("lib.jar");
  const fs::path file = fileOf(u);
  // This handler ignores Range and begins the body again with a 200 each time, so the partial file
  // starts over on each attempt instead of growing from one to the next. That is why it stays
  // within half the body even after five attempts.
  server_.setHandler([&](const Exchange&) {
    return std::optional(Reply{200, {}, body, Reply::Fault::kCloseMidBody});
  });
  const DownloadResult failed = runOne(make(util::Artifact::apply(u)));
  EXPECT_TRUE(message(failed).starts_with(
      "download error: Caught darezeva::cache::internal::CutBodyError ("))
      << message(failed);
  EXPECT_TRUE(message(failed).ends_with(") while downloading " + u)) << message(failed);
  EXPECT_EQ(gets("/lib.jar"), 5);
  EXPECT_FALSE(fs::exists(file));
  // A missing partial file reads as empty and so fails the next check instead of breaking the
  // test.
  const std::string kept =
      test_support::readFile(paths::CachePath::temporaryFile(file)).value_or("");
  EXPECT_FALSE(kept.empty());
  EXPECT_LE(kept.size(), body.size() / 2);
  // What is kept must be an exact prefix of the body, because the later run appends the remaining
  // bytes to it unseen.
  EXPECT_TRUE(kept == body.substr(0, kept.size()));

  server_.clearRequests();
  server_.setHandler(serving("/lib.jar", body, true));
  const DownloadResult resumed = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(resumed), "success");
  EXPECT_TRUE(test_support::readFile(file) == body);
  const auto exchanges = server_.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  // The new run asks from the exact size of the kept file, and that single request is enough to
  // finish it.
  EXPECT_EQ(exchanges[0].header("Range"), "bytes=" + std::to_string(kept.size()) + "-");
}

// The inflated bytes of a gzip body are no prefix of what the server would send for a
// range: a cut gzip body is never resumed, the next attempt starts from nothing (here a
// naive server would answer a range with a slice of the gzip stream).
TEST_F(DownloaderTest, ACutGzipBodyIsNotResumed) {
  const std::string body = content(200000);
  const std::string packed = gzipped(body);
  const std::string u = url("lib.pom");
  const fs::path file = fileOf(u);
  std::atomic<int> calls{0};
  server_.setHandler([&](const Exchange& exchange) -> std::optional<Reply> {
    const auto range = exchange.header("Range");
    if (range && range->starts_with("bytes=")) {
      // The offset would count inflated bytes and can exceed the length of the gzip stream;
      // capping it keeps substr from throwing, so a wrongly sent range gets an answer and is
      // caught by the checks at the end.
      const std::size_t from = std::min<std::size_t>(std::stoul(range->substr(6)), packed.size());
      return Reply{206,
                   {{"Content-Encoding", "gzip"},
                    {"Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(packed.size() - 1) + "/" +
                                          std::to_string(packed.size())}},
                   packed.substr(from)};
    }
    // Only requests without a range get here, so the first is cut and the following ones receive
    // the whole gzip stream.
    if (calls++ == 0) {
      return Reply{200, {{"Content-Encoding", "gzip"}}, packed, Reply::Fault::kCloseMidBody};
    }
    return Reply{200, {{"Content-Encoding", "gzip"}}, packed};
  });
  // One attempt per run: the cut body fails the first run.
  const Downloader once = make(util::Artifact::apply(u)).withRetry(1, std::chrono::milliseconds(1), 1.0);
  const DownloadResult failed = runOne(once);
  EXPECT_NE(message(failed), "success");
  EXPECT_FALSE(fs::exists(file));

  // The same downloader runs again on whatever the failed run left on disk. Had the inflated part
  // been taken as resumable, this is the request that would carry a Range header.
  const DownloadResult again = runOne(once);
  EXPECT_EQ(message(again), "success");
  EXPECT_TRUE(test_support::readFile(file) == body);
  for (const Exchange& exchange : server_.exchanges()) {
    // The streamed message is evaluated only when the check fails, and then the header is present,
    // so dereferencing it is fine.
    EXPECT_FALSE(exchange.header("Range")) << *exchange.header("Range");
  }
  EXPECT_EQ(gets("/lib.pom"), 2);
}

// What an earlier gzip answer left inflating, and the marker of an earlier "not found",
// go once a plain answer has been transferred.
TEST_F(DownloaderTest, LeftoversOfEarlierAnswersGoWithASuccessfulTransfer) {
  const std::string u = url("lib.pom");
  const fs::path file = fileOf(u);
  const fs::path folder = file.parent_path();
  fs::create_directories(folder);
  const std::vector<fs::path> leftovers = {folder / ".lib.pom.part.inflating",
                                           folder / ".lib.pom.error"};
  for (const fs::path& leftover : leftovers) test_support::writeFile(leftover, "old");
  server_.setHandler(serving("/lib.pom", "<project/>", false));

  EXPECT_EQ(message(runOne(make(util::Artifact::apply(u)))), "success");
  EXPECT_EQ(test_support::readFile(file), "<project/>");
  for (const fs::path& leftover : leftovers) {
    // The entry itself is examined without following links, so even a dangling link left under
    // that name would count as a leftover.
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << leftover;
  }
}

// The header checksums are complete before the content they describe is in place: when
// one cannot be written, the transfer fails and the target does not appear without it.
TEST_F(DownloaderTest, HeaderChecksumsAreWrittenBeforeTheTargetMovesIn) {
  server_.setHandler([](const Exchange&) {
    return std::optional(Reply{
        200, {{"X-Checksum-SHA1", "0123456789abcdef0123456789abcdef01234567"}}, "jar content"});
  });
  const std::string u = url("lib.jar");
  const fs::path file = fileOf(u);
  // A directory with something in it stands at the path of the checksum's temporary file, so that
  // file cannot be written while the transfer of the jar itself goes through.
  const fs::path blocker =
      paths::CachePath::temporaryFile(FileCache::auxiliaryFile(file, "SHA1")) / "in the way";
  fs::create_directories(blocker);
  const DownloadResult failed = runOne(make(util::Artifact::apply(u)));
  EXPECT_NE(message(failed), "success");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(file, "SHA1")));
  // The content had arrived in full and stays as the partial file; only the final move into place
  // was withheld.
  EXPECT_EQ(test_support::readFile(paths::CachePath::temporaryFile(file)), "jar content");

  // Removes the directory itself, not just the entry inside it, which frees the path so the same
  // download can now succeed.
  fs::remove_all(blocker.parent_path());
  const DownloadResult done = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(done), "success");
  EXPECT_EQ(test_support::readFile(file), "jar content");
  EXPECT_EQ(test_support::readFile(FileCache::auxiliaryFile(file, "SHA1")),
            "0123456789abcdef0123456789abcdef01234567");
}

// A checksum header that holds no checksum is not kept: it would shadow the checksum file
// on every later validation.
TEST_F(DownloaderTest, AHeaderChecksumThatIsNoChecksumIsNotKept) {
  server_.setHandler([](const Exchange&) {
    return std::optional(Reply{200,
                               {{"X-Checksum-SHA1", "<html>not a checksum</html>"},
                                {"X-Checksum-MD5", "00112233445566778899aabbccddeeff"}},
                               "jar"});
  });
  const std::string u = url("lib.jar");
  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  ASSERT_EQ(message(result), "success");
  // Each header is judged on its own: the malformed SHA1 value is dropped, while the MD5 sent in
  // the same answer is kept and the download still succeeds.
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(result.file, "SHA1")));
  EXPECT_EQ(test_support::readFile(FileCache::auxiliaryFile(result.file, "MD5")),
            "00112233445566778899aabbccddeeff");
}

// The first request stalls; the thread waiting for it ends too, by fetching the file
// itself once the stalled transfer gave up.
TEST_F(DownloaderTest, StalledBodyEndsByTheTimeOutAndSoDoesAWaitingThread) {
  // The stall time-out is set for this test, so that the first transfer gives up on its own while
  // the server holds the connection open.
  ScopedProperty stall(std::string(kStallTimeoutProperty), "1");
  const std::string body(20000, 'x');
  std::atomic<int> calls{0};
  server_.setHandler([&](const Exchange&) {
    if (calls++ == 0) return std::optional(Reply{200, {}, body, Reply::Fault::kStallMidBody});
    return std::optional(Reply{200, {}, body});
  });
  const std::string u = url("lib.jar");
  // Both elements exist before the thread starts, so each run writes to its own one and the vector
  // never reallocates under the other.
  std::vector<DownloadResult> results(2);
  std::thread first([&] { results[0] = runOne(make(util::Artifact::apply(u))); });
  // The second run may start only once the first request has reached the server. Otherwise it
  // could be the one to receive the stalling answer, and the two expected results would be
  // swapped.
  ASSERT_TRUE(test_support::eventually([&] { return calls.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  results[1] = runOne(make(util::Artifact::apply(u)));
  // The first result may be read only after the join, since the other thread writes it.
  first.join();
  EXPECT_TRUE(message(results[0]).starts_with("download error: Caught platform::IoError"))
      << message(results[0]);
  EXPECT_EQ(message(results[1]), "success");
  EXPECT_EQ(test_support::readFile(results[1].file), body);
  // One request per run: unlike a body that is cut off, a stalled one is not asked for again
  // within the same run.
  EXPECT_EQ(gets("/lib.jar"), 2);
}

TEST_F(DownloaderTest, GzipIsInflatedOnlyWhenNamedInLowerCase) {
  const std::string body = content(30000);
  const std::string packed = gzipped(body);
  const std::string u = url("lib.pom");
  for (const std::string encoding : {"gzip", "GZIP"}) {
    SCOPED_TRACE(encoding);
    // Both encodings use the same URL, so the file from the first round has to go for the second
    // to be downloaded.
    fs::remove_all(root());
    server_.setHandler([&](const Exchange&) {
      return std::optional(Reply{200, {{"Content-Encoding", encoding}}, packed});
    });
    const DownloadResult result = runOne(make(util::Artifact::apply(u)));
    EXPECT_EQ(message(result), "success");
    // With \"GZIP\" the download succeeds as well, but the cached file holds the compressed bytes
    // exactly as they were sent.
    EXPECT_EQ(test_support::readFile(result.file), encoding == "gzip" ? body : packed);
  }
}

TEST_F(DownloaderTest, GzipBombIsRefused) {
  // Deflate shrinks 64 MiB of zeros by roughly a thousand to one, to some 65 KB, which is far
  // beyond the factor of 200 that is accepted.
  const std::string packed = gzipped(std::string(std::size_t{64} << 20, '\0'));
  server_.setHandler([&](const Exchange&) {
    return std::optional(Reply{200, {{"Content-Encoding", "gzip"}}, packed});
  });
  const std::string u = url("bomb.pom");
  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  EXPECT_EQ(message(result), "download error: Caught platform::IoError (the gzip body of " + u +
                                 " inflates to more than 200 times its size) while downloading " +
                                 u);
  EXPECT_FALSE(fs::exists(result.file));
}

TEST_F(DownloaderTest, HeaderChecksumsAreKeptFromTheOneRequest) {
  server_.setHandler([](const Exchange& exchange) -> std::optional<Reply> {
    // A separate request for the checksum file would get a 404 and appear in the request count, so
    // the second result can only come from the headers of the jar's own answer.
    if (exchange.target != "/lib.jar") return Reply{404, {}, ""};
    return Reply{200,
                 {{"X-Checksum-SHA1", "0123456789abcdef0123456789abcdef01234567"},
                  {"X-Checksum-MD5", "00112233445566778899aabbccddeeff"},
                  {"X-Checksum-SHA512", "ignored"},
                  {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}},
                 "jar"};
  });
  const std::string u = url("lib.jar");
  const fs::path file = fileOf(u);
  fs::create_directories(file.parent_path());
  // A checksum left from earlier content, of a kind the new answer does not send, must be gone
  // after the transfer because it would describe the wrong bytes.
  test_support::writeFile(FileCache::auxiliaryFile(file, "SHA256"), "of an older content");

  const auto results = run(make(util::Artifact::apply(u), CachePolicy::FetchMissing,
                                Duration::finite(std::chrono::hours(24)), {"SHA-1"}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(message(results[0]), "success");
  EXPECT_EQ(results[1],
            (DownloadResult{u + ".sha1", FileCache::auxiliaryFile(file, "SHA-1"), std::nullopt}));
  EXPECT_EQ(test_support::readFile(FileCache::auxiliaryFile(file, "SHA1")),
            "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(test_support::readFile(FileCache::auxiliaryFile(file, "MD5")),
            "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(file, "SHA256")));
  // The SHA512 header was sent too, but no file is made from it.
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(file, "SHA512")));
  // The checksum file shares the modification time of the file it belongs to.
  EXPECT_EQ(fs::last_write_time(file), fs::last_write_time(FileCache::auxiliaryFile(file, "SHA1")));
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The digest the cache checks a file with is computed while its bytes arrive (the part a
// resumed transfer already had read once) and kept with the file's stamp, so the first
// check needs no second pass over the file.
TEST_F(DownloaderTest, TheDigestOfAFileIsKeptAsItArrives) {
  const std::string body = content(50000);
  // The reference digest is taken in one pass over the plain body; all three ways of arriving at
  // that content must lead to it.
  platform::MessageDigest whole("SHA-1");
  whole.update(body);
  const std::string expected = whole.finish();
  const std::string u = url("lib.jar");
  const fs::path file = fileOf(u);
  struct Case {
    std::string name;
    std::string partial;  // what an earlier attempt left
    bool gzip;
  };
  // The resumed case shows that the 1000 bytes already on disk are part of the digest, and the
  // inflated case that it covers the content as stored, not the gzip stream that was received.
  for (const Case& c : {Case{"whole", "", false}, Case{"resumed", body.substr(0, 1000), false},
                        Case{"inflated", "", true}}) {
    SCOPED_TRACE(c.name);
    // The cases share one URL, so an earlier file and its kept digest must be removed, or the next
    // case would pass without transferring anything.
    fs::remove_all(root());
    if (c.gzip) {
      const std::string packed = gzipped(body);
      // The packed body is copied into the handler because the local variable is gone by the time
      // the download runs.
      server_.setHandler([packed](const Exchange&) {
        return std::optional(Reply{200, {{"Content-Encoding", "gzip"}}, packed});
      });
    } else {
      server_.setHandler(serving("/lib.jar", body, true));
    }
    if (!c.partial.empty()) {
      fs::create_directories(file.parent_path());
      test_support::writeFile(paths::CachePath::temporaryFile(file), c.partial);
    }
    const DownloadResult result = runOne(make(util::Artifact::apply(u), CachePolicy::FetchMissing,
                                              Duration::finite(std::chrono::hours(24)), {"SHA-1"}));
    // Only the first result, that of the file itself, matters here; the outcome for its checksum
    // file is not checked.
    ASSERT_EQ(message(result), "success");
    ASSERT_TRUE(test_support::readFile(file) == body);
    const std::optional<std::string> kept =
        test_support::readFile(FileDigest::computedFile(file, "SHA-1"));
    ASSERT_TRUE(kept.has_value());
    // The kept file begins with the raw digest bytes, not their hexadecimal form, so only that
    // many leading bytes are compared.
    EXPECT_TRUE(kept->substr(0, expected.size()) == expected);
    // The stamp is the file's as it stands, so the first check takes the kept digest.
    EXPECT_EQ(FileDigest::persistedDigest(root(), "SHA-1", file, Retry(1, {}, 1.0)),
              ChecksumValue::fromBytes(expected));
  }
}

TEST_F(DownloaderTest, LastModifiedBecomesTheFileTimeAndTheCheckMarkerTheClockTime) {
  server_.setHandler([](const Exchange&) {
    return std::optional(Reply{200, {{"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "x"});
  });
  const std::string u = url("lib.jar");
  const DownloadResult result = runOne(make(util::Artifact::apply(u)));
  ASSERT_EQ(message(result), "success");
  const auto blocking = make(util::Artifact::apply(u)).blocking();
  // The file time is in milliseconds since 1970: the header's date is second 784111777, hence the
  // three zeros at the end.
  EXPECT_EQ(blocking.fileLastModified(result.file), 784111777000);
  // The check marker takes its time from the fixture's clock and not from the header, so a file
  // last changed in 1994 still counts as checked just now.
  EXPECT_EQ(blocking.lastCheck(result.file), clock_.now());
}

}  // namespace
}  // namespace darezeva::cache::internal::testing
