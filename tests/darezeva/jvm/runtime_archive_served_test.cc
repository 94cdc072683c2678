
// The runtime cache over the real archive cache and file cache, in front of loopback
// servers: archives are checked against their SHA-256 side files, and the archive URL
// rule holds for every URL of a download, the targets of redirections included.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/artifact_error.h"
#include "darezeva/cache/file_cache.h"
#include "darezeva/jvm/jvm_cache.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/hex_digest.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_certificates.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;
using test_support::HttpServer;
using Reply = HttpServer::Reply;

// A side file in these tests holds just this hex digest, with no file name after it.
std::string sha256Hex(std::string_view content) {
  return test_support::hexDigest("SHA-256", content);
}

// Runs two servers over separate folders of one temporary directory, one with TLS and one without.
// serveArchive fills both folders alike, runtimeCache builds a cache that may reach either server,
// and home runs a lookup and turns its outcome into a string. A test can then tell from the
// recorded requests which server was asked.
class RuntimeArchiveServedTest : public ::testing::Test {
 protected:
  RuntimeArchiveServedTest()
      : certificates_(test_support::makeTlsCertificates(makeFolder("tls"))),
        plain_(makeFolder("plain")),
        secure_(makeFolder("secure"),
                HttpServer::Tls{certificates_.serverCertificate, certificates_.serverKey}) {}

  // The constructor calls this while members are still being initialized, so it may use dir_ only.
  fs::path makeFolder(const std::string& name) const {
    fs::create_directories(dir_.path() / name);
    return dir_.path() / name;
  }

  // "https://localhost:<port>/" + path on the TLS server (its certificate names
  // "localhost" only); the same path on the plain server over http.
  std::string secureUrl(std::string_view path) const {
    // The port is asked of the running server each time, so expected messages must be built with
    // these helpers and not written out.
    return "https://localhost:" + std::to_string(secure_.port()) + "/" + std::string(path);
  }
  std::string plainUrl(std::string_view path) const {
    return "http://localhost:" + std::to_string(plain_.port()) + "/" + std::string(path);
  }

  // Serves a small runtime archive with its side file at `path` on both servers; returns
  // the archive's bytes.
  std::string serveArchive(const std::string& path) {
    // The archive holds one top folder, jdk, with bin/java below it. The tests look for bin/java
    // directly under the returned home, so that top folder must not show up as an extra level
    // there.
    cache::testing::writeEntry(dir_.path() / "src/jdk/bin/java", "#!/bin/sh\n", 0755);
    const fs::path archive = dir_.path() / "jdk.tgz";
    cache::testing::runTool({"tar", "-czf", archive.string(), "jdk"}, dir_.path() / "src");
    const std::string bytes = test_support::readFile(archive).value();
    // Both servers get identical bytes and side files. A refused plain http URL would therefore
    // have answered correctly, which leaves the rule as the reason for the failure.
    for (const char* root : {"secure", "plain"}) {
      fs::create_directories((dir_.path() / root / path).parent_path());
      test_support::writeFile(dir_.path() / root / path, bytes);
      test_support::writeFile(dir_.path() / root / (path + ".sha256"), sha256Hex(bytes));
    }
    return bytes;
  }
  // Counts requests to the TLS server whose target matches exactly, leading slash included. A
  // request for a side file is thus not counted as one for its archive.
  long gets(std::string_view target) const {
    long n = 0;
    for (const HttpServer::Request& r : secure_.requests()) n += r.target == target ? 1 : 0;
    return n;
  }

  // A file cache that trusts the test authority and follows https-to-http redirections,
  // so that only the rule stands between a download and a plain http URL.
  cache::FileCache fileCache() const {
    cache::FileCache::Fields f = cache::FileCache::apply(dir_.path() / "cache").fields();
    // With this policy alone a file is downloaded only if it is not in the cache folder, which is
    // what makes the request counts of repeated lookups meaningful.
    f.cachePolicies = {cache::CachePolicy::FetchMissing};
    f.credentials = {};
    f.transfer.followHttpsToHttpRedirections = true;
    // The server certificate is issued by the authority made for this test, so the client has to
    // be given that authority's certificate for the TLS handshake to succeed.
    f.transfer.sslSocketFactoryOpt = certificates_.caCertificate.string();
    return cache::FileCache(std::move(f));
  }

  // The unpacked archives go to arc and the downloads to cache, both below the test's own folder.
  // Caches built by several calls in one test therefore share what is on disk, and the rule is
  // what differs between them.
  JvmCache runtimeCache(ArchiveUrlRule rule) const {
    const cache::ArchiveCache defaults = cache::ArchiveCache::apply();
    const cache::ArchiveCache archives(dir_.path() / "arc",
                                       cache::ArchiveCache::FileSource::of(fileCache()),
                                       defaults.unArchiver(), defaults.openStream());
    return JvmCache::apply()
        .withArchiveCache(archiveCacheArchives(archives))
        .withArchiveUrlRule(rule);
  }

  // The home folder, or "error: " + the failure's message.
  std::string home(const JvmCache& cache, const std::string& url) const {
    // Failures become text so that a test can compare success and failure through one return
    // value. A real home folder is a path and does not start with "error: ".
    try {
      return cache.get(url).unsafeRun(*pool_);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  // Members are initialized in declaration order. The folder must come first because the
  // certificates and both servers are created inside it, and the certificates must precede the TLS
  // server that uses them.
  test_support::ScopedTempDir dir_;
  test_support::TlsCertificates certificates_;
  HttpServer plain_;
  HttpServer secure_;
  std::shared_ptr<platform::ThreadPool> pool_ = platform::fixedThreadPool(2);
};

// Only the TLS server is ever asked first, and its handler sends requests on. The hop paths stay
// on https for archive and side file, the down paths send only the archive to plain http, and the
// sum paths send only the side file there.
TEST_F(RuntimeArchiveServedTest, EveryUrlOfTheDownloadFollowsTheRule) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  serveArchive("real/jdk.tgz");
  secure_.setHandler([this](const HttpServer::Exchange& e) -> std::optional<Reply> {
    const auto redirect = [](std::string to) { return Reply{302, {{"Location", to}}, ""}; };
    // Five characters are cut, the length of "/hop/", so /hop/jdk.tgz.sha256 leads to
    // real/jdk.tgz.sha256 on the same server.
    if (e.target.starts_with("/hop/")) return redirect(secureUrl("real/" + e.target.substr(5)));
    // This exact match has to come before the prefix test below, which would otherwise send the
    // archive to https as well.
    if (e.target == "/down/jdk.tgz") return redirect(plainUrl("real/jdk.tgz"));
    if (e.target.starts_with("/down/")) return redirect(secureUrl("real/" + e.target.substr(6)));
    if (e.target == "/sum/jdk.tgz") return redirect(secureUrl("real/jdk.tgz"));
    if (e.target == "/sum/jdk.tgz.sha256") return redirect(plainUrl("real/jdk.tgz.sha256"));
    // Without a reply from the handler, the server answers from its folder, which is how the real/
    // targets are served.
    return std::nullopt;
  });
  const std::string https = "(only https URLs are allowed)";
  const std::string httpsAndFile = "(only https and file URLs are allowed)";
  struct Case {
    const char* name;
    std::string path;
    bool allowFile;
    std::optional<std::string> refused;  // the URL the rule refuses, with its reason
  };
  // Allowing file URLs changes only the wording of the reason; plain http is refused either way.
  // In the last case the archive's own redirection stays on https, and the side file alone is
  // enough to make the lookup fail.
  const Case cases[] = {
      {"https to https", "hop/jdk.tgz", false, std::nullopt},
      {"https to http", "down/jdk.tgz", false, plainUrl("real/jdk.tgz") + " " + https},
      {"https to http, file URLs allowed", "down/jdk.tgz", true,
       plainUrl("real/jdk.tgz") + " " + httpsAndFile},
      {"the side file to http", "sum/jdk.tgz", false,
       plainUrl("real/jdk.tgz.sha256") + " " + https},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests are cleared for each case so that the final check speaks about this case alone.
    plain_.clearRequests();
    const std::string result = home(runtimeCache(ArchiveUrlRule(c.allowFile)), secureUrl(c.path));
    if (!c.refused) {
      EXPECT_TRUE(fs::exists(fs::path(result) / "bin/java")) << result;
    } else {
      EXPECT_TRUE(result.starts_with("error: ")) << result;
      // The message must name the target of the redirection, not the URL the lookup started with.
      EXPECT_NE(result.find("Refusing to fetch the runtime archive " + *c.refused),
                std::string::npos)
          << result;
    }
    EXPECT_TRUE(plain_.requests().empty()) << "a refused URL is never asked for";
  }
}

TEST_F(RuntimeArchiveServedTest, ArchivesAreCheckedAgainstTheirSideFiles) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  const std::string bytes = serveArchive("good/jdk.tgz");
  serveArchive("nosum/jdk.tgz");
  fs::remove(dir_.path() / "secure/nosum/jdk.tgz.sha256");
  serveArchive("bad/jdk.tgz");
  // The digest is of the archive plus one more byte, so it has the right form but cannot match
  // what is served.
  test_support::writeFile(dir_.path() / "secure/bad/jdk.tgz.sha256", sha256Hex(bytes + "x"));
  const JvmCache runtimes = runtimeCache(ArchiveUrlRule());

  ::testing::internal::CaptureStderr();
  const std::string good = home(runtimes, secureUrl("good/jdk.tgz"));
  EXPECT_TRUE(fs::exists(fs::path(good) / "bin/java")) << good;
  EXPECT_EQ(gets("/good/jdk.tgz.sha256"), 1);
  // Another lookup finds everything in the caches.
  EXPECT_EQ(home(runtimes, secureUrl("good/jdk.tgz")), good);
  // The counts are totals since the server started. Still being 1 after two lookups, they show
  // that the second one sent no request for the archive or its side file.
  EXPECT_EQ(gets("/good/jdk.tgz"), 1);
  EXPECT_EQ(gets("/good/jdk.tgz.sha256"), 1);
  // Nothing may be printed when the checksum matches. Captures cannot be nested, so this one is
  // closed before the next begins.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  // A missing side file is no failure: the archive is unpacked all the same, with one warning that
  // names both URLs.
  const std::string unchecked = home(runtimes, secureUrl("nosum/jdk.tgz"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: " + secureUrl("nosum/jdk.tgz.sha256") + " not found, using " +
                secureUrl("nosum/jdk.tgz") + " without checking its SHA-256 checksum\n");
  EXPECT_TRUE(fs::exists(fs::path(unchecked) / "bin/java")) << unchecked;

  // A side file that is present but does not match is an error, unlike an absent one.
  const std::string wrong = home(runtimes, secureUrl("bad/jdk.tgz"));
  EXPECT_TRUE(wrong.starts_with("error: wrong checksum: ")) << wrong;
  EXPECT_FALSE(
      fs::exists(dir_.path() / "arc/https/localhost%3A" / std::to_string(secure_.port()) / "bad"))
      << "nothing is unpacked";
}

// Stores that may not be listed answer 403 for a key they do not hold: a side file so
// answered is a missing one, while the archive so answered stays an error.
TEST_F(RuntimeArchiveServedTest, ASideFileAnsweredForbiddenIsAMissingOne) {
  SKIP_WITHOUT_TOOLS("tar", "gzip");
  serveArchive("hidden/jdk.tgz");
  serveArchive("denied/jdk.tgz");
  // Both archives and both side files exist on disk, and the handler's 403 hides one of each kind.
  // For hidden the side file is hidden and for denied the archive, so each lookup meets a single
  // refusal.
  secure_.setHandler([](const HttpServer::Exchange& e) -> std::optional<HttpServer::Reply> {
    if (e.target == "/hidden/jdk.tgz.sha256" || e.target == "/denied/jdk.tgz") {
      return HttpServer::Reply{403, {}, "AccessDenied", {}};
    }
    return std::nullopt;
  });
  const JvmCache runtimes = runtimeCache(ArchiveUrlRule());

  ::testing::internal::CaptureStderr();
  const std::string unchecked = home(runtimes, secureUrl("hidden/jdk.tgz"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: " + secureUrl("hidden/jdk.tgz.sha256") + " not found, using " +
                secureUrl("hidden/jdk.tgz") + " without checking its SHA-256 checksum\n");
  EXPECT_TRUE(fs::exists(fs::path(unchecked) / "bin/java")) << unchecked;

  // The exact message shows that the refused archive is reported as forbidden under its own URL,
  // without being turned into a missing-file warning.
  const std::string denied = home(runtimes, secureUrl("denied/jdk.tgz"));
  EXPECT_EQ(denied, "error: forbidden: " + secureUrl("denied/jdk.tgz"));
}

}  // namespace
}  // namespace darezeva::jvm
