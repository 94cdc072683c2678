// The text fetch of a local file used in place: what it answers for each kind of entry, how
// many calls to the system a warm one costs, that it reads the file its look found, and
// that it leaves no file open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "darezeva/cache/file_cache.h"
#include "darezeva/util/artifact.h"
#include "platform/fd_io.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using Text = util::Either<std::string, std::string>;

// Calls `found` with the URL each time the engine finds a local file.
class FoundLogger final : public CacheLogger {
 public:
  explicit FoundLogger(std::function<void(std::string_view)> found) : found_(std::move(found)) {}
  void foundLocally(std::string_view url) override { found_(url); }

 private:
  std::function<void(std::string_view)> found_;
};

// A local-only cache in `root` that checks SHA-1 when a checksum file is there and goes
// unchecked when none is: the settings of a warm resolve over a local repository.
FileCache inPlaceCache(const fs::path& root,
                       std::vector<std::optional<std::string>> checksums = {"SHA-1",
                                                                            std::nullopt}) {
  return FileCache::apply(root)
      .withCredentials({})
      .withChecksums(std::move(checksums))
      .withCachePolicies({CachePolicy::LocalOnly})
      .withMaxTextBytes(64);
}

// The artifact of `file` as the Maven repository asks for it: its SHA-1 file listed.
util::Artifact artifactOf(const fs::path& file) {
  const std::string url = "file://" + file.string();
  return util::Artifact::apply(url, {{"SHA-1", url + ".sha1"}}, {}, false, false, std::nullopt);
}

Text fetch(const FileCache& cache, const util::Artifact& artifact) {
  return cache.fetchs().front()(artifact).run().unsafeRun(*cache.pool());
}

// How many descriptors of this process are open on `file`.
int descriptorsOn(const fs::path& file) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == file) ++count;
  }
  return count;
}

TEST(InPlaceTextFetch, AnswersEveryKindOfEntryAsItsReadDoes) {
  test_support::ScopedTempDir root;
  test_support::ScopedTempDir repository;
  const fs::path dir = repository.path();
  test_support::writeFile(dir / "small.pom", "<project/>");
  test_support::writeFile(dir / "empty.pom", "");
  test_support::writeFile(dir / "bound.pom", std::string(64, 'b'));
  test_support::writeFile(dir / "over.pom", std::string(65, 'o'));
  test_support::writeFile(dir / "bad.pom", std::string("a\xff") + "b");
  fs::create_directories(dir / "folder.pom");
  test_support::writeFile(dir / "folder.pom" / "x", "");
  fs::create_symlink(dir / "small.pom", dir / "link.pom");
  fs::create_symlink(dir / "nowhere", dir / "dangling.pom");
  ASSERT_EQ(::mkfifo((dir / "fifo.pom").c_str(), 0600), 0);
  const std::string tooLarge = "Text too large: file://" + (dir / "over.pom").string() +
                               " holds more than 64 bytes (the bound set by "
                               "DAREZEVA_TEXT_MAX_BYTES or darezeva.text.max-bytes)";
  const std::string page = FileCache::folderPage(dir / "folder.pom");
  struct Case {
    const char* name;
    Text text;
  } cases[] = {
      {"small.pom", Text("<project/>")},
      {"empty.pom", Text("")},
      {"bound.pom", Text(std::string(64, 'b'))},
      {"over.pom", Text(std::unexpected(tooLarge))},
      {"bad.pom", Text("a\xef\xbf\xbd" "b")},
      {"folder.pom", Text(page)},
      {"link.pom", Text("<project/>")},
      {"dangling.pom", Text(std::unexpected("not found: " + (dir / "dangling.pom").string()))},
      {"absent.pom", Text(std::unexpected("not found: " + (dir / "absent.pom").string()))},
      {"gone/absent.pom",
       Text(std::unexpected("not found: " + (dir / "gone" / "absent.pom").string()))},
      {"small.pom/below.pom",
       Text(std::unexpected("not found: " + (dir / "small.pom" / "below.pom").string()))},
      // Nobody writes to it: what it holds is nothing, and the read does not wait.
      {"fifo.pom", Text("")},
  };
  const FileCache cache = inPlaceCache(root.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fetch(cache, artifactOf(dir / c.name)), c.text);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "over.pom")));  // the user's, kept
  }
}

TEST(InPlaceTextFetch, AWarmFetchLooksAtEachFileOnceAndReadsItInOneCall) {
  test_support::ScopedTempDir root;
  test_support::ScopedTempDir repository;
  // One case per size class: well below the first room of a plain read, and beyond it.
  struct Case {
    const char* name;
    std::size_t size;
  } cases[] = {{"a-1.pom", 4000}, {"b-1.pom", 100000}};
  const FileCache cache = inPlaceCache(root.path()).withMaxTextBytes(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = repository.path() / "org" / c.name;
    fs::create_directories(file.parent_path());
    const std::string content(c.size, 'x');
    test_support::writeFile(file, content);
    ASSERT_EQ(fetch(cache, artifactOf(file)), Text(content));  // what is made once
    const std::size_t before = platform::fileSystemCalls();
    ASSERT_EQ(fetch(cache, artifactOf(file)), Text(content));
    const std::size_t calls = platform::fileSystemCalls() - before;
    // The opening that finds the file, the looks for its checksum file, for a checksum
    // the server sent and for the record of a checksum still owed, the size of the
    // opened file and the one read that takes it whole.
    EXPECT_EQ(calls, 6u);
  }
}

TEST(InPlaceTextFetch, ReadsTheFileItsLookFound) {
  test_support::ScopedTempDir root;
  test_support::ScopedTempDir repository;
  const fs::path file = repository.path() / "a-1.pom";
  const fs::path other = repository.path() / "other";
  test_support::writeFile(file, "<found/>");
  // Once found, the file is replaced by another, then removed: neither is what is read.
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"replaced",
       [&] {
         test_support::writeFile(other, "<replaced/>");
         fs::rename(other, file);
       }},
      {"removed", [&] { fs::remove(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::writeFile(file, "<found/>");
    bool changed = false;
    const auto logger = std::make_shared<FoundLogger>([&](std::string_view url) {
      if (url.ends_with(".pom") && !changed) {
        changed = true;
        c.change();
      }
    });
    const FileCache cache = inPlaceCache(root.path()).withLogger(logger);
    EXPECT_EQ(fetch(cache, artifactOf(file)), Text("<found/>"));
    EXPECT_TRUE(changed);
  }
}

TEST(InPlaceTextFetch, LeavesNoFileOpen) {
  test_support::ScopedTempDir root;
  test_support::ScopedTempDir repository;
  const fs::path file = repository.path() / "a-1.pom";
  test_support::writeFile(file, "<project/>");
  test_support::writeFile(repository.path() / "wrong.pom", "<project/>");
  test_support::writeFile(repository.path() / "wrong.pom.sha1",
                          "0000000000000000000000000000000000000000");
  struct Case {
    const char* name;
    FileCache cache;
    fs::path file;
    bool found;
  } cases[] = {
      {"read", inPlaceCache(root.path()), file, true},
      // Found, then refused for want of a checksum file: never read.
      {"no checksum", inPlaceCache(root.path(), {"SHA-1"}), file, false},
      {"wrong checksum", inPlaceCache(root.path()), repository.path() / "wrong.pom", false},
      {"absent", inPlaceCache(root.path()), repository.path() / "absent.pom", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The task kept, as a memo of fetches would keep it: what it opened is closed all the
    // same once it has run.
    const auto task = c.cache.fetchs().front()(artifactOf(c.file));
    const Text text = task.run().unsafeRun(*c.cache.pool());
    EXPECT_EQ(text.has_value(), c.found);
    EXPECT_EQ(descriptorsOn(c.file), 0);
  }
}

}  // namespace
}  // namespace darezeva::cache
