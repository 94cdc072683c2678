/*
 * Runs the cache's text fetches against a small served repository and against local folders, and
 * compares each outcome with an expected string. The tests take the cache of a ServedCache, adjust
 * its checksums, policies or size bound, and hand artifacts to one helper that folds a text or an
 * error into a single string. What a test has fetched stays in the cache folder, so several tests
 * depend on the order of their fetches: a first one fills the cache and later ones look at what it
 * left. Request counts on the server tell whether an answer came from the cache or from the
 * network.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/cache/file_cache.h"
#include "tests/darezeva/cache/served_cache.h"
#include "tests/support/files.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using testing::ServedCache;

// The fetch's text, or "error: " + its error text.
std::string fetch(const FileCache& cache, const util::Artifact& artifact) {
  // Only the first fetch function runs, which belongs to the first cache policy. A test with
  // several policies has to index fetchs() itself, as EachFunctionUsesItsOwnPolicy does.
  const auto result = cache.fetchs().front()(artifact).run().unsafeRun(*cache.pool());
  return result ? *result : "error: " + result.error();
}

TEST(TextFetch, ReadsFilesAsUtf8WithReplacementCharacters) {
  ServedCache s;
  // The byte 0xff can occur nowhere in UTF-8, so it comes back as U+FFFD, the three bytes ef bf
  // bd. The CR LF must pass through unchanged.
  s.serve("a.pom", "<p>\xff</p>\r\n");
  // No checksum file is served here; the nullopt entry lets the fetch go unchecked instead of
  // failing for want of one.
  const FileCache cache = s.cache.withChecksums({std::nullopt});
  EXPECT_EQ(fetch(cache, s.artifact("a.pom")), "<p>\xef\xbf\xbd</p>\r\n");
}

TEST(TextFetch, TellsWhatIsMissing) {
  ServedCache s;
  s.serve("org/x/a.pom", "x");
  const FileCache cache = s.cache.withChecksums({std::nullopt});
  EXPECT_EQ(fetch(cache, s.artifact("none.pom")), "error: not found: " + s.url("none.pom"));
  // This has to succeed first: it leaves a.pom in the cache, and with it the folder org/x that the
  // local-only fetches below ask for.
  ASSERT_EQ(fetch(cache, s.artifact("org/x/a.pom")), "x");

  // A cached folder without its page: the page's canonical path.
  const FileCache local = cache.withCachePolicies({CachePolicy::LocalOnly});
  // Without a trailing slash the URL maps to the cached folder itself, not to the page file inside
  // it.
  const util::Artifact folder = util::Artifact::apply(s.url("org/x"));
  EXPECT_EQ(fetch(local, folder),
            "error: " + (fs::canonical(s.cached(folder)) / ".directory").string() + " not found");
  // A folder now stands where the page file belongs, which turns the answer from "not found" into
  // "is a directory".
  fs::create_directories(s.cached(folder) / ".directory");
  EXPECT_EQ(fetch(local, folder),
            "error: Woops: " + fs::canonical(s.cached(folder)).string() + " is a directory");
  // A local-only miss names the path in the cache, while the miss above that asked the server
  // names the URL.
  EXPECT_EQ(fetch(local, s.artifact("org/y.pom")),
            "error: not found: " + s.cached(s.artifact("org/y.pom")).string());
}

TEST(TextFetch, AnswersLinksRequestsFromTheFolderPage) {
  ServedCache s;
  s.serve("org/x/1.0/x-1.0.pom", "p");
  s.serve("org/x/maven-metadata.xml", "m");
  s.serve("org/x/a.links", "plain file");
  const FileCache cache = s.cache.withChecksums({std::nullopt});
  EXPECT_EQ(fetch(cache, util::Artifact::apply(s.url("org/x/.links"))),
            "1.0/\na.links\nmaven-metadata.xml");
  // The links were worked out from the page of org/x/, which is what the server was asked for.
  EXPECT_EQ(s.gets("org/x/"), 1);
  // Only a last segment that is exactly ".links" asks for a listing; a file whose name merely ends
  // that way is fetched as it is.
  EXPECT_EQ(fetch(cache, util::Artifact::apply(s.url("org/x/a.links"))), "plain file");
  // The page itself, as HTML.
  const std::string page = fetch(cache, util::Artifact::apply(s.url("org/x/")));
  EXPECT_NE(page.find("maven-metadata.xml"), std::string::npos);
}

TEST(TextFetch, ListsLocalFoldersUsedInPlace) {
  ServedCache s;
  test_support::ScopedTempDir local;
  fs::create_directories(local.path() / "sub");
  test_support::writeFile(local.path() / "b.pom", "b");
  test_support::writeFile(local.path() / "A.pom", "a");
  const FileCache cache = s.cache.withChecksums({std::nullopt});
  const std::string folder = "file://" + local.path().string() + "/";
  // The order goes by code unit, not by alphabet: "A" (0x41) comes before "b" (0x62) and "s"
  // (0x73). Folders carry a trailing slash.
  EXPECT_EQ(fetch(cache, util::Artifact::apply(folder + ".links")), "A.pom\nb.pom\nsub/");
  EXPECT_EQ(fetch(cache, util::Artifact::apply(folder)),
            "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n"
            "<li><a href=\"A.pom\">A.pom</a></li><li><a href=\"b.pom\">b.pom</a></li>"
            "<li><a href=\"sub/\">sub/</a></li>\n</ul>\n</body>\n</html>\n" +
                std::string(17, ' '));
}

TEST(TextFetch, LocalEntriesUsedInPlaceReadByWhatTheyAre) {
  ServedCache s;
  test_support::ScopedTempDir local;
  const fs::path root = local.path();
  test_support::writeFile(root / "a.pom", "<a/>\n");
  test_support::writeFile(root / "empty.pom", "");
  fs::create_directories(root / "folder" / "in");
  test_support::writeFile(root / "folder" / "x.pom", "x");
  fs::create_symlink(root / "a.pom", root / "link.pom");
  fs::create_directory_symlink(root / "folder", root / "linked-folder");
  // The target is never created, and the expected error names the link, not gone.pom.
  fs::create_symlink(root / "gone.pom", root / "dangling.pom");
  // A FIFO without a writer reads as empty instead of waiting for one.
  ASSERT_EQ(::mkfifo((root / "fifo.pom").c_str(), 0600), 0);
  const std::string page =
      "<!DOCTYPE html>\n<html>\n<head></head>\n<body>\n<ul>\n"
      "<li><a href=\"in/\">in/</a></li><li><a href=\"x.pom\">x.pom</a></li>\n</ul>\n"
      "</body>\n</html>\n" +
      std::string(17, ' ');
  // A folder answers with the same page with or without its final slash, and a link to a folder
  // lists the folder it points to.
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"a.pom", "<a/>\n"},
      {"empty.pom", ""},
      {"link.pom", "<a/>\n"},
      {"fifo.pom", ""},
      {"folder", page},
      {"folder/", page},
      {"linked-folder", page},
      {"folder/.links", "in/\nx.pom"},
      {"dangling.pom", "error: not found: " + (root / "dangling.pom").string()},
      {"none.pom", "error: not found: " + (root / "none.pom").string()},
  };
  const FileCache cache = s.cache.withChecksums({std::nullopt});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Joining paths keeps the final slash of "folder/", so both spellings really reach the cache.
    EXPECT_EQ(fetch(cache, util::Artifact::apply("file://" + (root / c.name).string())), c.text);
  }
}

TEST(TextFetch, EachFunctionUsesItsOwnPolicy) {
  ServedCache s;
  s.serve("a.pom", "x");
  const FileCache cache =
      s.cache.withChecksums({std::nullopt})
          .withCachePolicies({CachePolicy::LocalOnly, CachePolicy::FetchMissing});
  // One fetch function comes back per policy, in the order of the policies.
  const auto fetches = cache.fetchs();
  ASSERT_EQ(fetches.size(), 2u);
  const util::Artifact artifact = s.artifact("a.pom");
  // This must run before the second function, which downloads the file: afterwards the local-only
  // fetch would find it.
  const auto first = fetches[0](artifact).run().unsafeRun(*cache.pool());
  EXPECT_EQ(first.error(), "not found: " + s.cached(artifact).string());
  EXPECT_EQ(fetches[1](artifact).run().unsafeRun(*cache.pool()).value(), "x");
  // Fetches do not call the logger's checkInitialized.
  EXPECT_TRUE(s.log->events("checkInitialized").empty());
}

TEST(TextFetch, ASecondRunOfATreeMakesNoRequest) {
  ServedCache s;
  std::vector<util::Artifact> artifacts;
  for (int i = 0; i < 12; ++i) {
    // Twelve poms spread over three folders; i = 7 gives org/m1/7/m.pom.
    const std::string path = "org/m" + std::to_string(i % 3) + "/" + std::to_string(i) + "/m.pom";
    const std::string content = "<project>" + std::to_string(i) + "</project>";
    s.serve(path, content);
    // The cache below accepts SHA-1 only, with no nullopt to fall back on, so each pom needs its
    // checksum file.
    s.serve(path + ".sha1", testing::sha1Hex(content));
    artifacts.push_back(s.artifact(path));
  }
  const FileCache cache = s.cache.withChecksums({"SHA-1"});
  std::vector<std::string> cold;
  for (const util::Artifact& artifact : artifacts) cold.push_back(fetch(cache, artifact));
  for (std::size_t i = 0; i < artifacts.size(); ++i) {
    EXPECT_EQ(cold[i], "<project>" + std::to_string(i) + "</project>");
  }
  // One request for each pom and one for its checksum file: 24 for the 12 artifacts.
  EXPECT_EQ(s.server.requests().size(), 2 * artifacts.size());
  // Cleared so that the final check counts the requests of the second run alone.
  s.server.clearRequests();

  const FileCache warm = cache.withLogger(std::make_shared<testing::EventLog>());
  for (std::size_t i = 0; i < artifacts.size(); ++i) EXPECT_EQ(fetch(warm, artifacts[i]), cold[i]);
  EXPECT_TRUE(s.server.requests().empty());
}

// A text above the bound is never read whole: the fetch names its URL, and the cache keeps
// nothing of it, so the next run asks the server again.
TEST(TextFetch, TextsAboveTheBoundFailAndAreNotKept) {
  ServedCache s;
  // One text exactly at the bound of 100 bytes and one a single byte above it.
  s.serve("ok.pom", std::string(100, 'a'));
  s.serve("big.pom", std::string(101, 'b'));
  const FileCache cache = s.cache.withChecksums({std::nullopt}).withMaxTextBytes(100);
  EXPECT_EQ(cache.maxTextBytes(), 100);
  EXPECT_EQ(fetch(cache, s.artifact("ok.pom")), std::string(100, 'a'));
  const util::Artifact big = s.artifact("big.pom");
  const std::string refusal = "error: Text too large: " + s.url("big.pom") +
                              " holds more than 100 bytes (the bound set by " +
                              "DAREZEVA_TEXT_MAX_BYTES or darezeva.text.max-bytes)";
  EXPECT_EQ(fetch(cache, big), refusal);
  EXPECT_FALSE(fs::exists(s.cached(big)));
  EXPECT_EQ(fetch(cache, big), refusal);
  EXPECT_EQ(s.gets("big.pom"), 2);
  // A copy of the same text under a larger bound is read.
  EXPECT_EQ(fetch(cache.withMaxTextBytes(101), big), std::string(101, 'b'));
}

TEST(TextFetch, OversizedTextsAlreadyInTheCacheAreRemoved) {
  ServedCache s;
  // Local-only, so what the fetches see is just what the test plants in the cache folder.
  const FileCache cache = s.cache.withChecksums({std::nullopt})
                              .withCachePolicies({CachePolicy::LocalOnly})
                              .withMaxTextBytes(10);
  const util::Artifact pom = s.artifact("org/x/x.pom");
  fs::create_directories(s.cached(pom).parent_path());
  test_support::writeFile(s.cached(pom), std::string(11, 'p'));
  // A computed checksum kept beside the text has to go together with it.
  test_support::writeFile(FileCache::auxiliaryFile(s.cached(pom), "SHA-1.computed"), "d");
  const std::string error = fetch(cache, pom);
  EXPECT_TRUE(error.starts_with("error: Text too large: " + s.url("org/x/x.pom") +
                                " holds more than 10 bytes"))
      << error;
  EXPECT_FALSE(fs::exists(s.cached(pom)));
  EXPECT_FALSE(fs::exists(FileCache::auxiliaryFile(s.cached(pom), "SHA-1.computed")));

  // The page of a folder, asked for its links.
  const util::Artifact folder = util::Artifact::apply(s.url("org/x/"));
  const fs::path page = s.cached(folder);
  ASSERT_EQ(page.filename(), ".directory");
  fs::create_directories(page.parent_path());
  // 19 bytes, above the bound of 10. The bound applies to the page that is read, though its list
  // of links would be only "a/".
  test_support::writeFile(page, "<a href=\"a/\">a/</a>");
  const std::string pageError = fetch(cache, util::Artifact::apply(s.url("org/x/.links")));
  // The error names the page's URL, not the .links URL that was asked for.
  EXPECT_TRUE(pageError.starts_with("error: Text too large: " + s.url("org/x/"))) << pageError;
  EXPECT_FALSE(fs::exists(page));
}

TEST(TextFetch, OversizedLocalFilesUsedInPlaceFailButStay) {
  ServedCache s;
  test_support::ScopedTempDir local;
  const fs::path file = local.path() / "big.pom";
  test_support::writeFile(file, std::string(11, 'l'));
  const FileCache cache = s.cache.withChecksums({std::nullopt}).withMaxTextBytes(10);
  const std::string url = "file://" + file.string();
  EXPECT_EQ(fetch(cache, util::Artifact::apply(url)),
            "error: Text too large: " + url + " holds more than 10 bytes (the bound set by " +
                "DAREZEVA_TEXT_MAX_BYTES or darezeva.text.max-bytes)");
  // Unlike an oversized copy in the cache, a file used in place belongs to the user and is not
  // removed.
  EXPECT_TRUE(fs::exists(file));
}

// Local files are read whole whatever their size, across every read the text takes, up to
// the bound exactly; one byte more is refused.
TEST(TextFetch, LocalFilesUsedInPlaceArriveWholeAtEverySize) {
  ServedCache s;
  test_support::ScopedTempDir local;
  constexpr std::int64_t kBound = 300'000;
  const FileCache cache = s.cache.withChecksums({std::nullopt}).withMaxTextBytes(kBound);
  // The sizes sit on and around powers of two (16,384, 65,536, 131,072), where a read in chunks
  // would lose or repeat bytes, and end at the bound and one past it.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16'383}, std::size_t{16'384},
        std::size_t{65'535}, std::size_t{65'536}, std::size_t{65'537}, std::size_t{131'072},
        std::size_t{200'000}, std::size_t{kBound}, std::size_t{kBound + 1}}) {
    SCOPED_TRACE(size);
    std::string text(size, ' ');
    // Each run of 26 letters starts one letter further on: i = 0 gives "a", i = 26 gives (182 + 1)
    // % 26 = 1, so "b". The pattern repeats only every 676 bytes, and no power of two is a
    // multiple of that, so a chunk dropped or read twice would show.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    const fs::path file = local.path() / ("f" + std::to_string(size) + ".pom");
    test_support::writeFile(file, text);
    const std::string url = "file://" + file.string();
    if (size <= static_cast<std::size_t>(kBound)) {
      EXPECT_EQ(fetch(cache, util::Artifact::apply(url)), text);
    } else {
      EXPECT_EQ(fetch(cache, util::Artifact::apply(url)),
                "error: Text too large: " + url + " holds more than 300000 bytes (the bound set " +
                    "by DAREZEVA_TEXT_MAX_BYTES or darezeva.text.max-bytes)");
    }
  }
}

}  // namespace
}  // namespace darezeva::cache
