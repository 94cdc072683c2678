#include "darezeva/jvm/jvm_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "darezeva/cache/archive_cache.h"
#include "darezeva/cache/artifact_error.h"
#include "darezeva/cache/unarchiver.h"
#include "darezeva/jvm/java_home.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;
using darezeva::util::Artifact;
using darezeva::util::Task;

// The pool is created on first use and never destroyed, so it stays usable until the process
// exits. Initialising a function-local static is thread-safe, so the first callers may race here.
platform::Executor& pool() {
  static const std::shared_ptr<platform::ThreadPool>* const p =
      new std::shared_ptr<platform::ThreadPool>(platform::fixedThreadPool(2));
  return **p;
}

// Covers the three ways an id can go: split at a separator, completed from a default, or rejected
// with nullopt.
TEST(JvmCacheIds, NameAndVersionOfAnId) {
  struct Case {
    std::string id;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  using P = std::pair<std::string, std::string>;
  // An '@' is looked for before a ':', so "a:b@c" gives a:b and c, while "corretto:21:x" splits at
  // its first ':' and keeps 21:x as the version. Without a separator, a leading digit makes the id
  // a version, which gains a '+' unless it already ends in one: 17 becomes 17+, but 17++ stays as
  // it is. A leading letter makes it a name with the default version. Any other first character,
  // such as '-' or a space, has no pair.
  const std::vector<Case> cases = {
      {"temurin:17", P{"temurin", "17"}},
      {"zulu@21", P{"zulu", "21"}},
      {"corretto:21:x", P{"corretto", "21:x"}},
      {"a:b@c", P{"a:b", "c"}},
      {"17", P{"temurin", "17+"}},
      {"17+", P{"temurin", "17+"}},
      {"17++", P{"temurin", "17++"}},
      {"21.0.2", P{"temurin", "21.0.2+"}},
      {"liberica", P{"liberica", "[1,)"}},
      {"@17", P{"", "17"}},
      {"zulu:", P{"zulu", ""}},
      {"\u0663", P{"temurin", "\u0663+"}},        // an Arabic-Indic digit is a decimal digit
      {"\u00e9clair", P{"\u00e9clair", "[1,)"}},  // so is a letter outside ASCII
      {"", std::nullopt},
      {"+17", std::nullopt},
      {"-x", std::nullopt},
      {" 17", std::nullopt},
      {"\U0001F600", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(JvmCache::idToNameVersion(c.id, std::string("temurin"), std::string("[1,)")),
              c.expected);
  }
  // Without defaults only the split forms have a pair.
  EXPECT_EQ(JvmCache::idToNameVersion("17", std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(JvmCache::idToNameVersion("zulu", std::nullopt, std::nullopt), std::nullopt);
  // An id with a separator carries both halves itself, so missing defaults do not matter to it.
  EXPECT_EQ(JvmCache::idToNameVersion("zulu:17", std::nullopt, std::nullopt), (P{"zulu", "17"}));
}

// Two pairs differ from temurin: darwin/arm64 and windows/arm64. The comparison is exact and
// case-sensitive, which is why "Darwin" on arm64 falls back to temurin.
TEST(JvmCacheIds, DefaultDistributions) {
  struct Case {
    std::string os;
    std::string architecture;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"darwin", "arm64", "zulu"},        {"windows", "arm64", "liberica"},
      {"linux", "amd64", "temurin"},      {"linux", "arm64", "temurin"},
      {"linux-musl", "arm64", "temurin"}, {"darwin", "amd64", "temurin"},
      {"windows", "amd64", "temurin"},    {"Darwin", "arm64", "temurin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os + "/" + c.architecture);
    EXPECT_EQ(JvmCache::defaultJdkNameFor(c.os, c.architecture), c.name);
    // The default name is left as the factory set it, so defaultJdkNameOpt0 has to work it out
    // from this os and architecture.
    const JvmCache cache = JvmCache::apply().withOs(c.os).withArchitecture(c.architecture);
    EXPECT_EQ(cache.defaultJdkNameOpt0(), std::optional<std::string>(c.name));
    // A version-only id asks for the platform's default distribution.
    EXPECT_EQ(
        JvmCache::idToNameVersion("17", cache.defaultJdkNameOpt0(), cache.defaultVersionOpt()),
        (std::pair<std::string, std::string>{c.name, "17+"}));
  }
  // An explicit name wins over the platform's choice, and nullopt switches the default off instead
  // of falling back to the platform. With nullopt, an id like "17" has no distribution to go with.
  EXPECT_EQ(JvmCache::apply().withDefaultJdkNameOpt("corretto").defaultJdkNameOpt0(),
            std::optional<std::string>("corretto"));
  EXPECT_EQ(JvmCache::apply().withDefaultJdkNameOpt(std::nullopt).defaultJdkNameOpt0(),
            std::nullopt);
}

TEST(JvmCacheIds, FactoryValues) {
  const JvmCache cache = JvmCache::apply();
  EXPECT_EQ(cache.defaultJdkNameOpt(), std::optional<std::string>(""));
  EXPECT_EQ(cache.defaultVersionOpt(), std::optional<std::string>("[1,)"));
  EXPECT_FALSE(cache.index());
  EXPECT_FALSE(cache.archiveUrlRule().allowFile());
  // Archive caches are compared here through their printed form, which matches that of a freshly
  // built default ArchiveCache.
  EXPECT_EQ(cache.archiveCache()->toString(), cache::ArchiveCache::apply().toString());
  EXPECT_EQ(cache, JvmCache::apply());
  EXPECT_EQ(cache.hashCode(), JvmCache::apply().hashCode());
  EXPECT_NE(cache, cache.withOs("windows"));
  // Both platform fields are set first so that the expected text does not depend on what the
  // factory chose.
  EXPECT_EQ(cache.withOs("linux").withArchitecture("amd64").toString(),
            "JvmCache(linux, amd64, Some(), Some([1,)), None, " +
                cache::ArchiveCache::apply().toString() + ", ArchiveUrlRule(false))");
}

// Guards against a field being added to the class but left out of equality, the hash or the
// printed form. A new field needs its own row in the table below.
TEST(JvmCacheIds, EveryFieldTakesPartInEqualityHashAndPrintedForm) {
  const JvmCache base = JvmCache::apply().withOs("linux").withArchitecture("amd64");
  // Both functions throw, so the test would fail loudly if comparing, hashing or printing a cache
  // ever started a fetch.
  const auto archives = std::make_shared<FunctionArchives>(
      "OtherArchives",
      [](const Artifact&, const ArchiveUrlRule&) -> Task<RuntimeArchives::Folder> {
        throw std::logic_error("not fetched");
      },
      [](const Artifact&, const ArchiveUrlRule&) -> Task<RuntimeArchives::InstalledFolder> {
        throw std::logic_error("not fetched");
      });
  // Each row differs from the base in one field. The checks after the loop pick rows by position
  // (0 is os, 2 is defaultJdkNameOpt, 5 is archiveCache), so new rows belong at the end.
  const std::vector<std::pair<std::string, JvmCache>> changed = {
      {"os", base.withOs("darwin")},
      {"architecture", base.withArchitecture("arm64")},
      {"defaultJdkNameOpt", base.withDefaultJdkNameOpt(std::nullopt)},
      {"defaultVersionOpt", base.withDefaultVersionOpt("17")},
      {"index", base.withIndex(Task<JvmIndex>::point(JvmIndex({}, std::nullopt)))},
      {"archiveCache", base.withArchiveCache(archives)},
      {"archiveUrlRule", base.withArchiveUrlRule(ArchiveUrlRule(true))},
  };
  EXPECT_EQ(base, base.withOs("linux"));
  EXPECT_EQ(base.hashCode(), base.withOs("linux").hashCode());
  for (const auto& [field, cache] : changed) {
    SCOPED_TRACE(field);
    EXPECT_NE(cache, base);
    // This asks more than a hash must promise, since unequal values may share a hash. If the hash
    // function is changed, a failure here can be a plain collision, but it more likely means that
    // a field was dropped.
    EXPECT_NE(cache.hashCode(), base.hashCode());
    EXPECT_NE(cache.toString(), base.toString());
    EXPECT_EQ(cache, cache.withOs(cache.os()));
  }
  EXPECT_EQ(changed[0].second.toString(), "JvmCache(darwin, amd64, Some(), Some([1,)), None, " +
                                              cache::ArchiveCache::apply().toString() +
                                              ", ArchiveUrlRule(false))");
  EXPECT_EQ(changed[5].second.toString(),
            "JvmCache(linux, amd64, Some(), Some([1,)), None, OtherArchives, "
            "ArchiveUrlRule(false))");
  EXPECT_EQ(changed[2].second.defaultJdkNameOpt0(), std::nullopt);
  // The next two checks belong together: the base resolves to temurin first, and a copy moved to
  // darwin/arm64 must still resolve to zulu. A copy that carried over the base's computed name
  // would fail.
  EXPECT_EQ(base.defaultJdkNameOpt0(), std::optional<std::string>("temurin"));
  EXPECT_EQ(base.withOs("darwin").withArchitecture("arm64").defaultJdkNameOpt0(),
            std::optional<std::string>("zulu"));
  // A null archive cache is rejected when it is set, not later when a lookup would use it.
  EXPECT_THROW((void)base.withArchiveCache(nullptr), std::invalid_argument);
}

// Each URL is tried under both rules, the default one and the one that also admits file URLs.
TEST(ArchiveUrlRuleTest, WhichUrlsMayBeFetched) {
  struct Case {
    std::string url;
    bool httpsOnly;
    bool withFile;
  };
  const std::vector<Case> cases = {
      {"https://e.com/jdk.tgz", true, true},
      {"HTTPS://e.com/jdk.tgz", true, true},
      {"http://e.com/jdk.tgz", false, false},
      {"file:///srv/jdk.tgz", false, true},
      {"file:/srv/jdk.tgz", false, true},
      {"FILE:/srv/jdk.tgz", false, true},
      {"ftp://e.com/jdk.tgz", false, false},
      {"https:/e.com/jdk.tgz", false, false},
      {"https://", false, false},
      {"https:///jdk.tgz", false, false},
      {"/srv/jdk.tgz", false, false},
      {"jdk.tgz", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // refusal returns the error text, or nothing when the URL may be fetched, hence the negation.
    EXPECT_EQ(!ArchiveUrlRule().refusal(c.url), c.httpsOnly);
    EXPECT_EQ(!ArchiveUrlRule(true).refusal(c.url), c.withFile);
  }
  EXPECT_EQ(ArchiveUrlRule().refusal("http://e/a.tgz"),
            "Refusing to fetch the runtime archive http://e/a.tgz (only https URLs are allowed)");
  EXPECT_EQ(ArchiveUrlRule(true).refusal("http://e/a.tgz"),
            "Refusing to fetch the runtime archive http://e/a.tgz (only https and file URLs are "
            "allowed)");
  // Permission for file archives follows the scheme of the repository the index comes from. An
  // https repository does not grant it, and neither does a plain path, even though that also
  // points at the local disk.
  EXPECT_TRUE(ArchiveUrlRule::forIndexRepository("file:///home/u/.m2/repository").allowFile());
  EXPECT_FALSE(ArchiveUrlRule::forIndexRepository("https://repo.example.com/maven2").allowFile());
  EXPECT_FALSE(ArchiveUrlRule::forIndexRepository("/home/u/repo").allowFile());
}

// An archive cache over folders of a temporary directory: each URL in `unpacked` has
// been unpacked to its folder; downloading a URL in `downloadable` unpacks it there. The
// side files are `sideFiles`: a URL + ".sha256" missing from it does not exist, and one
// whose value is false does not match.
class FakeArchives {
 public:
  // Tasks read and extend this map under mutex_, because a successful "get" moves a URL from
  // merely downloadable to unpacked.
  std::map<std::string, fs::path> unpacked;
  std::map<std::string, fs::path> downloadable;
  // checkFailure reads this map without taking the lock. That works because tasks never change it,
  // so a test must fill it before it starts a lookup.
  std::map<std::string, bool> sideFiles;

  // Returns a copy made under the lock, so the caller can compare it while other tasks go on
  // logging.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The caller passes the shared pointer that owns this object, and both functions capture it. The
  // fake therefore lives as long as the archives or a pending task still needs it. The first
  // function may download; the second only looks.
  std::shared_ptr<const RuntimeArchives> archives(std::shared_ptr<FakeArchives> self) {
    return std::make_shared<FunctionArchives>(
        "FakeArchives",
        [self](const Artifact& artifact, const ArchiveUrlRule& rule) {
          // The work happens when the task runs, not when it is built, so the log shows requests
          // that were really executed. The artifact and the rule are captured by value because the
          // references passed in may be gone by then.
          return Task<RuntimeArchives::Folder>::delay(
              [self, artifact, rule]() -> RuntimeArchives::Folder {
                self->log("get", artifact, rule);
                // The side file is judged before the archive is looked up, so a URL without one
                // fails with ChecksumNotFound even if the archive is missing too. Both this call
                // and the log call must come before the lock below: log takes the same
                // non-recursive mutex and would deadlock.
                if (auto failure = self->checkFailure(artifact)) return std::unexpected(failure);
                std::lock_guard lock(self->mutex_);
                if (auto it = self->unpacked.find(artifact.url()); it != self->unpacked.end())
                  return it->second;
                auto it = self->downloadable.find(artifact.url());
                if (it == self->downloadable.end()) {
                  return std::unexpected(
                      std::make_shared<const cache::ArtifactError::NotFound>(artifact.url()));
                }
                // From here on getIfExists finds the folder as well, which is how a test sees that
                // a runtime has been installed.
                self->unpacked.insert(*it);
                return it->second;
              });
        },
        [self](const Artifact& artifact, const ArchiveUrlRule& rule) {
          return Task<RuntimeArchives::InstalledFolder>::delay(
              [self, artifact, rule]() -> RuntimeArchives::InstalledFolder {
                // The checksum URL is logged but checkFailure is not consulted, so a missing or
                // wrong side file does not affect a lookup of something already unpacked.
                self->log("getIfExists", artifact, rule);
                std::lock_guard lock(self->mutex_);
                auto it = self->unpacked.find(artifact.url());
                // Not being unpacked is a successful answer holding an empty optional, not an
                // error.
                if (it == self->unpacked.end()) return std::optional<fs::path>();
                return std::optional<fs::path>(it->second);
              });
        });
  }

 private:
  void log(const std::string& what, const Artifact& artifact, const ArchiveUrlRule& rule) {
    std::lock_guard lock(mutex_);
    std::string entry = what + " " + artifact.url();
    for (const auto& [algorithm, url] : artifact.checksumUrls())
      entry += " " + algorithm + "=" + url;
    if (artifact.changing()) entry += " changing";
    if (rule.allowFile()) entry += " file-allowed";
    requests_.push_back(entry);
  }

  // Returns null when no requested checksum stands in the way. An artifact that asks for no
  // checksum skips the loop and passes, which is what lets a second, unchecked request succeed.
  RuntimeArchives::Error checkFailure(const Artifact& artifact) {
    for (const auto& [algorithm, url] : artifact.checksumUrls()) {
      const auto side = sideFiles.find(url);
      if (side == sideFiles.end()) {
        return std::make_shared<const cache::ArtifactError::ChecksumNotFound>(algorithm,
                                                                              artifact.url());
      }
      if (!side->second) {
        // The first value is the checksum computed from the archive and the second the one in the
        // side file, so the message reads "expected SHA-256 11 ... got 00".
        return std::make_shared<const cache::ArtifactError::WrongChecksum>(algorithm, "00", "11",
                                                                           artifact.url(), url);
      }
    }
    return nullptr;
  }

  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

class JvmCacheRuns : public ::testing::Test {
 protected:
  JvmCacheRuns() : fake_(std::make_shared<FakeArchives>()) {}

  // A runtime folder holding one home folder `name`.
  fs::path runtime(const std::string& folder, const std::string& name = "jdk") {
    const fs::path root = dir_.path() / folder;
    // The home folder must be the sole visible entry of the root, since finalDirectory rejects a
    // root with several.
    fs::create_directories(root / name / "bin");
    test_support::writeFile(root / name / "release", "JAVA_VERSION=21");
    return root;
  }

  // Builds a new cache on each call, all sharing the same fake_, so the request log adds up over a
  // whole test. The run counter, in contrast, is replaced: indexRuns_ belongs to the cache built
  // last. A test that counts index runs should keep one cache and reuse it.
  JvmCache cache(const std::string& document = kIndex) {
    indexRuns_ = std::make_shared<std::atomic<int>>(0);
    auto index = JvmIndex::shortIndexFromBytes(document, "linux", "amd64");
    EXPECT_TRUE(index);
    auto runs = indexRuns_;
    return JvmCache::apply()
        .withOs("linux")
        .withArchitecture("amd64")
        .withIndex(Task<JvmIndex>::delay([runs, index = *index] {
          // Counts executions of the index task, not its construction. The task holds its own
          // reference to the counter, so an older cache goes on counting in its own one.
          ++*runs;
          return index;
        }))
        .withArchiveCache(fake_->archives(fake_));
  }

  // The part before '+' names the archive type and is not in the URL that gets requested. The
  // "plain" entry uses http so that an index entry can run into the URL rule.
  static constexpr const char* kIndex = R"({
    "temurin": {"17.0.9": "tgz+https://e/t17.tgz", "21.0.2": "tgz+https://e/t21.tgz",
                "22-SNAPSHOT": "tgz+https://e/t22.tgz"},
    "plain": {"1": "tgz+http://e/p1.tgz"}
  })";

  test_support::ScopedTempDir dir_;
  std::shared_ptr<FakeArchives> fake_;
  std::shared_ptr<std::atomic<int>> indexRuns_;
};

TEST_F(JvmCacheRuns, GetInstallsTheHighestMatchingEntry) {
  fake_->downloadable["https://e/t21.tgz"] = runtime("t21");
  fake_->sideFiles["https://e/t21.tgz.sha256"] = true;
  // 21 selects 21.0.2. The archives return the unpacked root t21, and the cache goes one step
  // further to the jdk folder inside it.
  EXPECT_EQ(cache().get("temurin:21").unsafeRun(pool()), (dir_.path() / "t21" / "jdk").string());
  EXPECT_EQ(fake_->requests(),
            std::vector<std::string>{"get https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256"});
}

// The changing marker comes from the version in the index: the 21.0.2 request in the test above
// has none, while 22-SNAPSHOT does.
TEST_F(JvmCacheRuns, SnapshotEntriesAreChanging) {
  fake_->downloadable["https://e/t22.tgz"] = runtime("t22");
  fake_->sideFiles["https://e/t22.tgz.sha256"] = true;
  // [1,) matches every version; 22-SNAPSHOT is the highest.
  EXPECT_EQ(cache().get("temurin").unsafeRun(pool()), (dir_.path() / "t22" / "jdk").string());
  EXPECT_EQ(
      fake_->requests(),
      std::vector<std::string>{"get https://e/t22.tgz SHA-256=https://e/t22.tgz.sha256 changing"});
}

TEST_F(JvmCacheRuns, MissingSideFileWarnsOnceAndGoesOn) {
  fake_->downloadable["https://e/t21.tgz"] = runtime("t21");
  ::testing::internal::CaptureStderr();
  const std::string home = cache().get("temurin:21.0.2").unsafeRun(pool());
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(home, (dir_.path() / "t21" / "jdk").string());
  // The whole captured output is compared, so a second warning or any other text on stderr would
  // fail here.
  EXPECT_EQ(warnings,
            "Warning: https://e/t21.tgz.sha256 not found, using https://e/t21.tgz without checking "
            "its SHA-256 checksum\n");
  // The first request fails with ChecksumNotFound, after which the same URL is requested again
  // without a checksum.
  EXPECT_EQ(fake_->requests(),
            (std::vector<std::string>{"get https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256",
                                      "get https://e/t21.tgz"}));
}

// A side file that exists but does not match ends the lookup, unlike a missing one, which leads to
// an unchecked retry.
TEST_F(JvmCacheRuns, WrongSideFileFailsWithTheChecksumError) {
  fake_->downloadable["https://e/t21.tgz"] = runtime("t21");
  fake_->sideFiles["https://e/t21.tgz.sha256"] = false;
  EXPECT_THROW_MESSAGE((void)cache().get("temurin:21").unsafeRun(pool()),
                       cache::ArtifactError::WrongChecksum,
                       "wrong checksum: https://e/t21.tgz (expected SHA-256 11 in "
                       "https://e/t21.tgz.sha256, got 00)");
  // One request means that no unchecked attempt followed the mismatch.
  EXPECT_EQ(fake_->requests().size(), 1u);
}

TEST_F(JvmCacheRuns, RefusedArchiveUrlsAreNeverFetched) {
  EXPECT_THROW_MESSAGE(
      (void)cache().get("plain:1").unsafeRun(pool()), JvmCache::ArchiveUrlRefused,
      "Refusing to fetch the runtime archive http://e/p1.tgz (only https URLs are allowed)");
  // The rule also applies to the installed-only lookup, although that would download nothing.
  EXPECT_THROW_MESSAGE((void)cache().getIfInstalled("file:///srv/jdk.tgz").unsafeRun(pool()),
                       JvmCache::ArchiveUrlRefused,
                       "Refusing to fetch the runtime archive file:///srv/jdk.tgz (only https "
                       "URLs are allowed)");
  // Must come before the file archive is fetched below, because the log is shared by all caches of
  // this test.
  EXPECT_TRUE(fake_->requests().empty());
  // A file repository's index allows file archives, and the rule travels with the request.
  fake_->downloadable["file:///srv/jdk.tgz"] = runtime("local");
  fake_->sideFiles["file:///srv/jdk.tgz.sha256"] = true;
  EXPECT_EQ(
      cache().withArchiveUrlRule(ArchiveUrlRule(true)).get("file:///srv/jdk.tgz").unsafeRun(pool()),
      (dir_.path() / "local" / "jdk").string());
  EXPECT_EQ(fake_->requests(),
            std::vector<std::string>{
                "get file:///srv/jdk.tgz SHA-256=file:///srv/jdk.tgz.sha256 file-allowed"});
}

TEST_F(JvmCacheRuns, UrlIdsSkipTheIndex) {
  fake_->downloadable["https://e/x.zip"] = runtime("x");
  fake_->sideFiles["https://e/x.zip.sha256"] = true;
  // With no index set, a lookup that needed one would fail with NoIndexSpecified, so success shows
  // that a URL id goes straight to the archives.
  const JvmCache noIndex = cache().withIndex(std::nullopt);
  // The changing=true query is taken off the URL and turned into the changing marker. The side
  // file's URL is built from what is left, so it ends in x.zip.sha256 with no query.
  EXPECT_EQ(noIndex.get("https://e/x.zip?changing=true").unsafeRun(pool()),
            (dir_.path() / "x" / "jdk").string());
  EXPECT_EQ(fake_->requests(), std::vector<std::string>{
                                   "get https://e/x.zip SHA-256=https://e/x.zip.sha256 changing"});
}

TEST_F(JvmCacheRuns, EntryErrors) {
  // One cache is kept for the whole test so that the run counts below refer to the same index
  // task.
  const JvmCache withIndex = cache();
  EXPECT_THROW_MESSAGE((void)withIndex.get("temurin:99").unsafeRun(pool()),
                       JvmCache::JvmNotFoundInIndex,
                       "JVM temurin:99 not found in index: No temurin version matching '99' found");
  EXPECT_THROW_MESSAGE((void)withIndex.getIfInstalled("zulu:21").unsafeRun(pool()),
                       JvmCache::JvmNotFoundInIndex,
                       "JVM zulu:21 not found in index: JVM zulu not found");
  // Two lookups give two runs: the cache does not keep the index result, so any saving has to
  // happen inside the task it is given.
  EXPECT_EQ(indexRuns_->load(), 2);
  for (const std::string id : {"", "+17"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW_MESSAGE((void)withIndex.get(id).unsafeRun(pool()), JvmCache::MalformedJvmId,
                         "Malformed JVM id '" + id + "'");
    // The id is checked before the index is, so a malformed id gets its own error even where
    // NoIndexSpecified would also apply.
    EXPECT_THROW_MESSAGE((void)withIndex.withIndex(std::nullopt).get(id).unsafeRun(pool()),
                         JvmCache::MalformedJvmId, "Malformed JVM id '" + id + "'");
  }
  EXPECT_EQ(indexRuns_->load(), 2);  // a malformed id never runs the index
  EXPECT_THROW_MESSAGE((void)withIndex.withIndex(std::nullopt).get("17").unsafeRun(pool()),
                       JvmCache::NoIndexSpecified, "No index specified");
  // The default cache fetches through the real archive cache, https only: a plain http
  // archive is refused before any request.
  EXPECT_THROW_MESSAGE((void)JvmCache::apply().get("http://e/a.zip").unsafeRun(pool()),
                       JvmCache::ArchiveUrlRefused,
                       "Refusing to fetch the runtime archive http://e/a.zip (only https URLs are "
                       "allowed)");
  // The archive cache's artifact error passes through unchanged.
  fake_->sideFiles["https://e/t17.tgz.sha256"] = true;
  // The side file is present, so the checksum passes and the lookup reaches the missing archive.
  // Without it, ChecksumNotFound would come first and cause a warning and a retry.
  EXPECT_THROW_MESSAGE((void)withIndex.get("temurin:17").unsafeRun(pool()),
                       cache::ArtifactError::NotFound, "not found: https://e/t17.tgz");
}

// A kind of artifact error that nothing in the runtime cache names.
class UnlistedKind final : public cache::ArtifactError {
 public:
  explicit UnlistedKind(const std::string& url) : ArtifactError("unlisted", url) {}
  // Throwing *this uses the static type of the class it is written in. Each concrete kind
  // therefore needs its own override; an inherited one would throw the parent type and lose the
  // kind.
  [[noreturn]] void rethrow() const override { throw *this; }
};

// An error arrives as a shared pointer to the base class and has to leave as an exception of its
// concrete type. A kind unknown to the cache shows that this does not hang on a fixed list.
TEST(JvmCacheFailures, EveryArtifactErrorFailsAsItsOwnKind) {
  // Builds a cache whose two archive functions both answer with the given error at once.
  const auto failingWith = [](const RuntimeArchives::Error& error) {
    return JvmCache::apply().withArchiveCache(std::make_shared<FunctionArchives>(
        "Failing",
        [error](const Artifact&, const ArchiveUrlRule&) {
          return Task<RuntimeArchives::Folder>::point(std::unexpected(error));
        },
        [error](const Artifact&, const ArchiveUrlRule&) {
          return Task<RuntimeArchives::InstalledFolder>::point(std::unexpected(error));
        }));
  };
  const JvmCache unlisted = failingWith(std::make_shared<const UnlistedKind>("https://e/a.tgz"));
  EXPECT_THROW_MESSAGE((void)unlisted.get("https://e/a.tgz").unsafeRun(pool()), UnlistedKind,
                       "unlisted: https://e/a.tgz");
  // A real failure during an installed-only lookup is thrown, not reported as "not installed".
  EXPECT_THROW_MESSAGE((void)unlisted.getIfInstalled("https://e/a.tgz").unsafeRun(pool()),
                       UnlistedKind, "unlisted: https://e/a.tgz");
  // The arguments are the actual length, then the expected one, as the message "expected 2 B, got
  // 1 B" shows.
  const JvmCache tooShort =
      failingWith(std::make_shared<const cache::ArtifactError::WrongLength>(1, 2, "/c/a.tgz"));
  EXPECT_THROW_MESSAGE((void)tooShort.get("https://e/a.tgz").unsafeRun(pool()),
                       cache::ArtifactError::WrongLength,
                       "wrong length: /c/a.tgz (expected 2 B, got 1 B)");
}

TEST_F(JvmCacheRuns, EntriesAreListedLowestFirst) {
  // The bare name takes the default version range, so all three temurin entries match, the
  // snapshot included.
  const auto found = cache().entries("temurin").unsafeRun(pool());
  ASSERT_TRUE(found);
  std::vector<std::string> versions;
  for (const JvmIndexEntry& entry : *found) versions.push_back(entry.version());
  EXPECT_EQ(versions, (std::vector<std::string>{"17.0.9", "21.0.2", "22-SNAPSHOT"}));
  // Here a missing name comes back as an error value, not an exception, and without the "not found
  // in index" prefix that get and getIfInstalled add.
  EXPECT_EQ(cache().entries("zulu:1").unsafeRun(pool()), (std::unexpected("JVM zulu not found")));
}

TEST_F(JvmCacheRuns, InstalledLookupTakesTheHighestUnpackedEntryAndNeverDownloads) {
  fake_->downloadable["https://e/t21.tgz"] = runtime("t21");
  fake_->unpacked["https://e/t17.tgz"] = runtime("t17");
  // The range holds 17.0.9 and 21.0.2 but not 22-SNAPSHOT. The lookup asks for 21.0.2 first, finds
  // it not unpacked, and goes on to 17.0.9, which gives the two requests below in that order.
  EXPECT_EQ(cache().getIfInstalled("temurin:[17,21.1)").unsafeRun(pool()),
            std::optional<std::string>((dir_.path() / "t17" / "jdk").string()));
  EXPECT_EQ(
      fake_->requests(),
      (std::vector<std::string>{"getIfExists https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256",
                                "getIfExists https://e/t17.tgz SHA-256=https://e/t17.tgz.sha256"}));
  // The archive could be downloaded but is not unpacked, so the answer is empty. The check after
  // it confirms that the lookup did not install it.
  EXPECT_EQ(cache().getIfInstalled("temurin:21").unsafeRun(pool()), std::nullopt);
  EXPECT_EQ(fake_->unpacked.count("https://e/t21.tgz"), 0u);
}

// Several threads share one const cache and must all get the same home, whichever of them triggers
// the unpacking.
TEST_F(JvmCacheRuns, OneCacheServesConcurrentLookups) {
  fake_->downloadable["https://e/t21.tgz"] = runtime("t21");
  fake_->sideFiles["https://e/t21.tgz.sha256"] = true;
  // A version-only id makes every thread read the once-computed default distribution.
  const JvmCache shared = cache();
  const std::string expected = (dir_.path() / "t21" / "jdk").string();
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each thread writes its own element and no lock is
  // needed.
  std::vector<std::string> homes(8);
  for (std::size_t i = 0; i < homes.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    threads.emplace_back([&, i] { homes[i] = shared.get("21").unsafeRun(pool()); });
  }
  // All threads must be joined before the results and the counter are read.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& home : homes) EXPECT_EQ(home, expected);
  EXPECT_EQ(indexRuns_->load(), 8);
}

TEST_F(JvmCacheRuns, JavaHomeFindsManagedRuntimesThroughTheCache) {
  fake_->downloadable["https://e/t21.tgz"] = runtime("t21");
  fake_->sideFiles["https://e/t21.tgz.sha256"] = true;
  // With allowSystem off, the "system" part of the chain below yields nothing and the managed
  // runtime answers, so Found carries false.
  const JavaHome javaHome({.cache = std::make_shared<const JvmCache>(cache()),
                           .os = "linux",
                           .commandOutput = util::CommandOutput::defaultRunner(),
                           .allowSystem = false});
  const std::string expected = (dir_.path() / "t21" / "jdk").string();
  // Not installed yet: the installed-only pass finds nothing, and the full pass, which
  // looks the rest of the chain up from the top again, asks once more before it downloads.
  EXPECT_EQ(javaHome.getWithIsSystem("system|temurin:21").unsafeRun(pool()),
            JavaHome::Found(false, expected));
  // Installed now: the installed-only pass answers, nothing is downloaded again.
  EXPECT_EQ(javaHome.get("temurin:21").unsafeRun(pool()), expected);
  // The first three requests come from getWithIsSystem and the last from get.
  EXPECT_EQ(
      fake_->requests(),
      (std::vector<std::string>{"getIfExists https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256",
                                "getIfExists https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256",
                                "get https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256",
                                "getIfExists https://e/t21.tgz SHA-256=https://e/t21.tgz.sha256"}));
  // The cache's own exception passes through JavaHome with its type and message unchanged.
  EXPECT_THROW_MESSAGE((void)javaHome.get("temurin:8").unsafeRun(pool()),
                       JvmCache::JvmNotFoundInIndex,
                       "JVM temurin:8 not found in index: No temurin version matching '8' found");
}

// Covers which folder inside an unpacked archive counts as the home, and which contents are
// refused.
TEST(JvmCacheHome, FinalDirectoryRules) {
  test_support::ScopedTempDir dir;
  // Creates a root folder with the given subfolders and files and returns its path. Files are
  // written last, so they may lie inside the folders listed.
  const auto make = [&](const std::string& name, const std::vector<std::string>& folders,
                        const std::vector<std::string>& files) {
    const fs::path root = dir.path() / name;
    fs::create_directories(root);
    for (const std::string& f : folders) fs::create_directories(root / f);
    for (const std::string& f : files) test_support::writeFile(root / f, "x");
    return root;
  };
  const auto home = [](const fs::path& folder, const std::string& os) {
    return JvmCache::finalDirectory("https://e/a.tgz", folder, os).unsafeRun(pool());
  };
  // Names starting with a dot are ignored, so the hidden file does not count as a second entry.
  const fs::path one = make("one", {"jdk-21"}, {".hidden"});
  EXPECT_EQ(home(one, "linux"), one / "jdk-21");
  // Contents/Home is entered on darwin and only if it exists: the same tree gives jdk on linux,
  // and a darwin lookup in a tree without it stays at the top folder.
  const fs::path mac = make("mac", {"jdk/Contents/Home"}, {});
  EXPECT_EQ(home(mac, "darwin"), mac / "jdk" / "Contents" / "Home");
  EXPECT_EQ(home(mac, "linux"), mac / "jdk");
  EXPECT_EQ(home(one, "darwin"), one / "jdk-21");
  // A link to a directory counts as a directory, and the result is the path of the link, not of
  // its target.
  const fs::path linked = make("linked", {}, {});
  fs::create_directory_symlink(one / "jdk-21", linked / "jdk");
  EXPECT_EQ(home(linked, "linux"), linked / "jdk");

  // The root does have entries, but all of them are hidden, so it is reported as empty.
  const fs::path empty = make("empty", {".git"}, {".DS_Store"});
  EXPECT_THROW_MESSAGE((void)home(empty, "linux"), JvmCache::EmptyArchive,
                       empty.string() + " is empty (from https://e/a.tgz)");
  const fs::path file = make("file", {}, {"java"});
  EXPECT_THROW_MESSAGE((void)home(file, "linux"), JvmCache::NoDirectoryFoundInArchive,
                       file.string() + " does not contain a directory (from https://e/a.tgz)");
  // One of the two entries is a folder, yet the lookup fails instead of picking it: a second
  // visible entry of any kind makes the root ambiguous.
  const fs::path two = make("two", {"a"}, {"b"});
  try {
    (void)home(two, "linux");
    FAIL() << "two entries were accepted";
  } catch (const JvmCache::UnexpectedContentInArchive& error) {
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // The message is checked against the unsorted names because it lists them in the order the
    // error holds.
    std::vector<std::string> names = error.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::string(error.what()), "Unexpected content at the root of " + two.string() +
                                             " (from https://e/a.tgz): " + error.names()[0] + ", " +
                                             error.names()[1]);
  }
  // A folder that does not exist ends in an exception, not in the empty-archive error's message.
  EXPECT_THROW((void)home(dir.path() / "missing", "linux"), std::runtime_error);
}

}  // namespace
}  // namespace darezeva::jvm

namespace darezeva::jvm {
namespace {

// The runtime cache over the real archive cache, whose file source hands out a tar.gz
// made here for one https URL and knows of no side file beside it.
TEST(JvmCacheOverArchiveCache, UnpacksAndFindsTheHome) {
  SKIP_WITHOUT_TOOLS("tar");
  test_support::ScopedTempDir dir;
  fs::create_directories(dir.path() / "src" / "jdk-21" / "bin");
  test_support::writeFile(dir.path() / "src" / "jdk-21" / "release", "JAVA_VERSION=21");
  const fs::path archive = dir.path() / "jdk.tgz";
  // With -C the archive holds jdk-21 at its root instead of the path of the temporary folder,
  // which leaves the single top folder that finalDirectory expects.
  cache::testing::runTool(
      {"tar", "-czf", archive.string(), "-C", (dir.path() / "src").string(), "jdk-21"});
  // The log and its mutex are shared with the file source's function, which may run on a pool
  // thread and keeps its own references to them.
  auto requests = std::make_shared<std::vector<std::string>>();
  auto mutex = std::make_shared<std::mutex>();
  const cache::ArchiveCache::FileSource files(
      dir.path() / "files",
      cache::ArchiveCache::FileSource::File([archive, requests, mutex](const Artifact& artifact) {
        using Result = darezeva::util::Either<cache::ArchiveCache::Error, fs::path>;
        {
          std::lock_guard lock(*mutex);
          requests->push_back(artifact.url() + (artifact.checksumUrls().empty() ? "" : " checked"));
        }
        // Any request that asks for a checksum is told that the side file is missing. This drives
        // the cache to its second request, which carries no checksum and receives the archive.
        if (!artifact.checksumUrls().empty()) {
          return cache::ArchiveCache::FileTask(Task<Result>::point(
              std::unexpected(std::make_shared<const cache::ArtifactError::ChecksumNotFound>(
                  "SHA-256", artifact.url()))));
        }
        return cache::ArchiveCache::FileTask(Task<Result>::point(archive));
      }));
  const auto unArchiver =
      std::make_shared<const cache::UnArchiver::DefaultUnArchiver>(cache::UnpackLimits{});
  const cache::ArchiveCache archives(dir.path() / "archives", files, unArchiver, unArchiver);
  // No index is set, since this test looks runtimes up by URL.
  const JvmCache runtimes =
      JvmCache::apply().withOs("linux").withArchitecture("amd64").withArchiveCache(
          archiveCacheArchives(archives));

  // Nothing is unpacked yet. The request list checked further down has no entry for this call, so
  // an installed-only lookup does not reach the file source.
  EXPECT_EQ(runtimes.getIfInstalled("https://e/jdk.tgz").unsafeRun(pool()), std::nullopt);
  ::testing::internal::CaptureStderr();
  const std::string home = runtimes.get("https://e/jdk.tgz").unsafeRun(pool());
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // Finding the release file shows that the archive was really unpacked and that the returned path
  // is the home itself, not the folder around it.
  EXPECT_TRUE(fs::is_regular_file(fs::path(home) / "release")) << home;
  EXPECT_EQ(fs::path(home).filename(), "jdk-21");
  EXPECT_TRUE(warnings.find("https://e/jdk.tgz.sha256 not found") != std::string::npos) << warnings;
  EXPECT_EQ(*requests,
            (std::vector<std::string>{"https://e/jdk.tgz checked", "https://e/jdk.tgz"}));
  // The same URL now leads to the home that get returned, so both lookups agree on where an
  // archive is unpacked.
  EXPECT_EQ(runtimes.getIfInstalled("https://e/jdk.tgz").unsafeRun(pool()),
            std::optional<std::string>(home));
  EXPECT_THROW_MESSAGE(
      (void)runtimes.get("http://e/jdk.tgz").unsafeRun(pool()), JvmCache::ArchiveUrlRefused,
      "Refusing to fetch the runtime archive http://e/jdk.tgz (only https URLs are allowed)");
}

}  // namespace
}  // namespace darezeva::jvm
