/*
 * Exercises cachedComputedValue0, which keeps a list of strings in one named file of a cache
 * folder, under a key. The file's first line is the quoted key and each following line one quoted
 * value. A matching key whose values pass the validator is answered from the file; a missing file,
 * another key, an unusable key line or refused values lead to a computation and a rewrite. Tests
 * plant raw bytes with the fixture's store, look them up with a counting computation, then compare
 * the result, the count and the file. The count lasts for a whole test, so loops reset it or
 * compare against an earlier reading.
 */
#include "kelv/launcher/value_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <system_error>

#include "platform/environment.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/process_settings.h"
#include "tests/support/temp_dir.h"

namespace kelv::launcher::KelvProcessLauncher {
namespace {

namespace fs = std::filesystem;
using test_support::modeOf;
using Values = std::vector<std::string>;

// A cache folder in a temporary workspace, with a counting computation.
class ValueCacheTest : public ::testing::Test {
 protected:
  // Neither folder exists when a test starts, so a lookup without an earlier store also shows that
  // the cache creates its own folder.
  fs::path folder() const { return dir_.path() / "out" / "kelv-launcher"; }
  fs::path file(std::string_view name) const { return folder() / name; }
  std::string contents(std::string_view name) const { return platform::readFileBytes(file(name)); }
  // Writes the bytes as given, past the cache's own quoting, so that a test can plant damaged or
  // outdated entries.
  void store(std::string_view name, std::string_view bytes) {
    fs::create_directories(folder());
    test_support::writeFile(file(name), bytes);
  }
  // The returned function holds its own copy of the values but counts through the fixture, so it
  // must not outlive the test. Tests often pass values that differ from the stored ones, which
  // makes an unwanted computation show in the result as well as in the count.
  ValueComputation computing(Values values) {
    return [this, values] {
      ++computations_;
      return values;
    };
  }
  static bool acceptAll(const Values&) { return true; }

  test_support::ScopedTempDir dir_;
  int computations_ = 0;
};

TEST_F(ValueCacheTest, StoresKeyAndValuesWithoutFinalLineFeed) {
  struct Case {
    std::string key;
    Values values;
    std::string bytes;
  };
  const Case cases[] = {
      {"zulu:21", {"/opt/jdk"}, "\"zulu:21\"\n\"/opt/jdk\""},
      {"1.0", {"/a.jar", "/b c.jar"}, "\"1.0\"\n\"/a.jar\"\n\"/b c.jar\""},
      {"k", {}, "\"k\"\n"},
      {"k", {""}, "\"k\"\n\"\""},
      {"kelv-opts: [a]\nkelv-jvm-version: 21",
       {"a"},
       "\"kelv-opts: [a]\\nkelv-jvm-version: 21\"\n\"a\""},
      {"\xC3\xA9", {"x\ty\r"}, "\"\\u00e9\"\n\"x\\ty\\r\""},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // A file for each case: two cases share the key "k", and in a common file the second would be
    // answered with the first one's empty list.
    const std::string name = "entry" + std::to_string(index++);
    EXPECT_EQ(cachedComputedValue0(folder(), name, c.key, computing(c.values), acceptAll),
              c.values);
    EXPECT_EQ(contents(name), c.bytes);
    // Read back without computing.
    const int before = computations_;
    EXPECT_EQ(cachedComputedValue0(folder(), name, c.key, computing({"other"}), acceptAll),
              c.values);
    EXPECT_EQ(computations_, before);
  }
}

TEST_F(ValueCacheTest, StoredEntryIsReturnedAndTheFileLeftUntouched) {
  const fs::path jdk = dir_.path() / "jdk";
  // The folder must exist, because firstPathExists would otherwise refuse the entry and the
  // computation would run.
  fs::create_directories(jdk);
  const std::string bytes = "\"zulu:21\"\n\"" + jdk.string() + "\"";
  store("java-home", bytes);
  // The time of the last write reveals a rewrite with identical bytes, which comparing the
  // contents cannot.
  const auto mtime = fs::last_write_time(file("java-home"));
  EXPECT_EQ(
      cachedComputedValue0(folder(), "java-home", "zulu:21", computing({"/new"}), firstPathExists),
      Values{jdk.string()});
  EXPECT_EQ(computations_, 0);
  EXPECT_EQ(contents("java-home"), bytes);
  EXPECT_EQ(fs::last_write_time(file("java-home")), mtime);
}

TEST_F(ValueCacheTest, ADifferentKeyComputesAndRewrites) {
  store("java-home", "\"zulu:21\"\n\"/opt/jdk\"");
  EXPECT_EQ(
      cachedComputedValue0(folder(), "java-home", "zulu:17", computing({"/opt/jdk17"}), acceptAll),
      Values{"/opt/jdk17"});
  EXPECT_EQ(computations_, 1);
  EXPECT_EQ(contents("java-home"), "\"zulu:17\"\n\"/opt/jdk17\"");
}

// Each of these entries must count as absent: one computation, its value returned, and the file
// replaced. The validator that refuses everything shows that only stored values are put to it for
// a decision, since the fresh value is returned all the same. In the last case the carriage return
// stays part of the key line, which therefore does not match.
TEST_F(ValueCacheTest, RejectedOrStaleEntriesAreRecomputed) {
  struct Case {
    std::string stored;
    ValueValidator validate;
  };
  const Case cases[] = {
      {"\"zulu:21\"\n\"/does/not/exist\"", firstPathExists},
      // the key line alone: no Java home stored, so the entry is stale
      {"\"zulu:21\"\n", firstPathExists},
      {"\"zulu:21\"", firstPathExists},
      {"\"zulu:21\"\n\"/x\"", [](const Values&) { return false; }},
      // no first line at all, and a damaged key line
      {"", acceptAll},
      {"\n\n\n", acceptAll},
      {"zulu:21\n\"/x\"", acceptAll},
      {"\"zulu:21\"\r\n\"/x\"", acceptAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store("java-home", c.stored);
    computations_ = 0;
    const fs::path jdk = dir_.path();
    EXPECT_EQ(cachedComputedValue0(folder(), "java-home", "zulu:21", computing({jdk.string()}),
                                   c.validate),
              Values{jdk.string()});
    EXPECT_EQ(computations_, 1);
    EXPECT_EQ(contents("java-home"), "\"zulu:21\"\n\"" + jdk.string() + "\"");
  }
}

TEST_F(ValueCacheTest, TrailingEmptyLinesAreIgnoredAndCarriageReturnsKept) {
  // The line feeds after "b" leave empty lines at the end, which are dropped and do not turn into
  // empty values; a stored empty string would have its quotation marks.
  store("e", "\"k\"\n\"a\"\n\"b\"\n\n\n");
  EXPECT_EQ(cachedComputedValue0(folder(), "e", "k", computing({}), acceptAll), (Values{"a", "b"}));
  store("e", "\"k\"\n\"a\"\r\n\"b\"");
  // "\"a\"\r" does not end with a quotation mark: a damaged value line
  EXPECT_THROW(cachedComputedValue0(folder(), "e", "k", computing({}), acceptAll),
               std::invalid_argument);
  EXPECT_EQ(computations_, 0);
}

TEST_F(ValueCacheTest, DamagedValueLineRaisesTheQuotingError) {
  struct Case {
    std::string stored;
    std::string message;
  };
  const Case cases[] = {
      {"\"k\"\n/opt/jdk", "Invalid input: not a properly quoted literalized string"},
      {"\"k\"\n\"a\"\n\n\"b\"", "Invalid input: not a properly quoted literalized string"},
      {"\"k\"\n\"bad\\q\"", "Unknown escape sequence: \\q"},
      {"\"k\"\n\"\\u12\"", "Incomplete unicode escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store("e", c.stored);
    EXPECT_THROW_MESSAGE(
        (void)cachedComputedValue0(folder(), "e", "k", computing({"x"}), acceptAll),
        std::invalid_argument, c.message);
    EXPECT_EQ(computations_, 0);
    EXPECT_EQ(contents("e"), c.stored);  // the damaged file is kept for inspection
  }
}

TEST_F(ValueCacheTest, FailedComputationWritesNothing) {
  ValueComputation failing = []() -> Values { throw std::logic_error("no runtime"); };
  EXPECT_THROW(cachedComputedValue0(folder(), "e", "k", failing, acceptAll), std::logic_error);
  EXPECT_FALSE(fs::exists(file("e")));
  // The stored key differs from "k", so the lookup has to compute; the failure must leave the
  // older entry as it was, which means nothing may be removed or truncated beforehand.
  store("e", "\"old\"\n\"v\"");
  EXPECT_THROW(cachedComputedValue0(folder(), "e", "k", failing, acceptAll), std::logic_error);
  EXPECT_EQ(contents("e"), "\"old\"\n\"v\"");
}

TEST_F(ValueCacheTest, InputOutputFailuresAreWrappedWithTheirMessage) {
  // A computation's own input/output failure.
  ValueComputation ioFailing = []() -> Values {
    throw std::system_error(ENOSPC, std::generic_category(), "writing the index");
  };
  // The order of the handlers matters: std::system_error derives from std::runtime_error, so it is
  // caught first to tell a bare failure from the wrapper. The wrapper carries the same message and
  // holds the original error nested inside.
  try {
    (void)cachedComputedValue0(folder(), "e", "k", ioFailing, acceptAll);
    FAIL() << "expected an error";
  } catch (const std::system_error&) {
    FAIL() << "the failure must be wrapped";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              std::system_error(ENOSPC, std::generic_category(), "writing the index").what());
    try {
      // Returns normally when nothing is nested, and then the next line fails the test.
      std::rethrow_if_nested(e);
      FAIL() << "the cause must be nested";
    } catch (const std::system_error& cause) {
      EXPECT_EQ(cause.code().value(), ENOSPC);
    }
  }
  // The cache folder cannot be created: a file stands where a folder should be.
  fs::create_directories(dir_.path() / "out");
  test_support::writeFile(dir_.path() / "out" / "kelv-launcher", "x");
  try {
    (void)cachedComputedValue0(folder(), "e", "k", computing({"v"}), acceptAll);
    FAIL() << "expected an error";
  } catch (const std::system_error&) {
    FAIL() << "the failure must be wrapped";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("kelv-launcher"), std::string::npos) << e.what();
  }
}

TEST_F(ValueCacheTest, UndecodableFileIsAnInputOutputFailure) {
  // The byte FF cannot occur in UTF-8. The key line is intact, yet the lookup raises and does not
  // treat the entry as stale.
  store("e", "\"k\"\n\"\xFF\"");
  try {
    (void)cachedComputedValue0(folder(), "e", "k", computing({"v"}), acceptAll);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_THROW(std::rethrow_if_nested(e), std::system_error);
  }
}

TEST_F(ValueCacheTest, OnlyARegularFileOfAtMost16MiBIsRead) {
  fs::create_directories(folder());
  const fs::path cp = dir_.path() / "a.jar";
  test_support::writeFile(cp, "jar");
  const std::string stored = "\"1.0\"\n\"" + cp.string() + "\"";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a FIFO",
       [&](const fs::path& p) {
         ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
         fs::create_symlink(dir_.path() / "fifo", p);
       }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a file larger than 16 MiB",
       [&](const fs::path& p) {
         test_support::writeFile(p, stored + "\n");
         // Growing the file by resizing fills it with zero bytes up to 16777217, one more than the
         // limit. It still begins with a valid entry for the right key, so reading just the start
         // would wrongly look like a hit.
         fs::resize_file(p, (std::uintmax_t{16} << 20) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path entry = file("resolve-runner");
    fs::remove_all(entry);
    fs::remove(dir_.path() / "fifo");
    c.make(entry);
    computations_ = 0;
    // Runs on a second thread so that a blocked open can be reported after 20 seconds. The
    // future's destructor waits for that thread, so a stuck reader must be released before the
    // test can end.
    auto lookup = std::async(std::launch::async, [&] {
      return cachedComputedValue0(folder(), "resolve-runner", "1.0", computing({cp.string()}),
                                  everyPathExists);
    });
    if (lookup.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // A reader blocked in opening a FIFO is let go by a writer.
      platform::UniqueFd writer(::open(entry.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      ADD_FAILURE() << "the lookup hangs";
    }
    if (c.name == "a folder") {
      // Stale, and a folder cannot be replaced by the rewrite.
      EXPECT_THROW(lookup.get(), std::runtime_error);
      continue;
    }
    // Taking the result first also waits for the other thread, which makes the plain counter read
    // below free of a race.
    EXPECT_EQ(lookup.get(), Values{cp.string()});
    EXPECT_EQ(computations_, 1);
    // symlink_status does not follow links, so this proves that a link was itself replaced by a
    // file and not written through to its target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
    EXPECT_EQ(contents("resolve-runner"), stored);
  }
}

TEST_F(ValueCacheTest, AFileOfExactly16MiBIsRead) {
  const std::size_t limit = std::size_t{16} << 20;
  const std::string head = "\"k\"\n\"";
  // The head takes 5 bytes and the closing quotation mark 1, so the value has 16777216 - 6 =
  // 16777210 characters and the file lands exactly on the limit.
  const std::string value(limit - head.size() - 1, 'v');
  store("e", head + value + "\"");
  ASSERT_EQ(fs::file_size(file("e")), limit);
  EXPECT_EQ(cachedComputedValue0(folder(), "e", "k", computing({}), acceptAll), Values{value});
  EXPECT_EQ(computations_, 0);
}

TEST_F(ValueCacheTest, AnEntryHoldingANulIsStale) {
  // "dir\0x" names no file, although its part before the NUL does.
  const std::string here = dir_.path().string();
  struct Case {
    std::string name;
    ValueValidator validate;
  } cases[] = {{"resolve-runner", everyPathExists}, {"java-home", firstPathExists}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.name, "\"k\"\n\"" + here + "\\u0000x\"");
    computations_ = 0;
    EXPECT_EQ(cachedComputedValue0(folder(), c.name, "k", computing({here}), c.validate),
              Values{here});
    EXPECT_EQ(computations_, 1);
  }
  EXPECT_FALSE(everyPathExists({here, here + std::string(1, '\0')}));
  EXPECT_FALSE(firstPathExists({std::string(1, '\0') + here}));
}

TEST_F(ValueCacheTest, ValidatorsOfTheKnownEntries) {
  const std::string here = dir_.path().string();
  const std::string absent = (dir_.path() / "absent").string();
  EXPECT_TRUE(everyPathExists({}));
  EXPECT_TRUE(everyPathExists({here, here}));
  EXPECT_FALSE(everyPathExists({here, absent}));
  // An empty list passes everyPathExists but not firstPathExists, which needs a first value and
  // ignores the later ones.
  EXPECT_FALSE(firstPathExists({}));
  EXPECT_TRUE(firstPathExists({here, absent}));
  EXPECT_FALSE(firstPathExists({absent, here}));
}

TEST_F(ValueCacheTest, FolderFollowsTheOutputModeAndLayout) {
  const constants::OutFiles::OutFiles1 split(platform::MapEnvironment{});
  const constants::OutFiles::OutFiles1 moved(
      platform::MapEnvironment{{"KELV_OUTPUT_DIR", "/abs/out"}});
  EXPECT_EQ(valueCacheFolder("/ws", split, constants::OutFolderMode::REGULAR),
            fs::path("/ws/out/kelv-launcher"));
  EXPECT_EQ(valueCacheFolder("/ws", split, constants::OutFolderMode::BSP),
            fs::path("/ws/.bsp/kelv-bsp-out/kelv-launcher"));
  // An absolute output folder replaces both the workspace and the separate folder for BSP mode.
  EXPECT_EQ(valueCacheFolder("/ws", moved, constants::OutFolderMode::BSP),
            fs::path("/abs/out/kelv-launcher"));
}

TEST_F(ValueCacheTest, TheFolderIsCreatedPrivateAndTheFilesAreOwnerOnly) {
  // Values can hold interpolated options: whatever the umask, nobody else reads them.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // Starts each round without the folders, so that their modes come from this round's mask. With
    // mask 022, "out" gets 0777 & ~022 = 0755 while the cache folder stays at 0700.
    fs::remove_all(dir_.path() / "out");
    const test_support::ScopedUmask umask(mask);
    (void)cachedComputedValue0(folder(), "kelv-opts", "k", computing({"--secret"}), acceptAll);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file("kelv-opts")), 0600u);
    (void)cachedComputedValue0(folder(), "kelv-opts", "k2", computing({"--secret"}), acceptAll);
    EXPECT_EQ(modeOf(file("kelv-opts")), 0600u);  // a rewrite too
    // The output folder above is the build's, not the cache's.
    EXPECT_EQ(modeOf(dir_.path() / "out"), 0777u & ~mask);
  }
  // A folder that exists keeps its mode.
  fs::remove_all(dir_.path() / "out");
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms(0750));
  (void)cachedComputedValue0(folder(), "e", "k", computing({"v"}), acceptAll);
  EXPECT_EQ(modeOf(folder()), 0750u);
  EXPECT_EQ(modeOf(file("e")), 0600u);
}

TEST_F(ValueCacheTest, RewriteLeavesNoTemporaryFiles) {
  // The key changes each round, from k0 to k2, so every call rewrites the file and a leftover from
  // any of them would add to the entries counted below.
  for (int i = 0; i < 3; ++i) {
    (void)cachedComputedValue0(folder(), "e", "k" + std::to_string(i), computing({"v"}), acceptAll);
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(contents("e"), "\"k2\"\n\"v\"");
}

}  // namespace
}  // namespace kelv::launcher::KelvProcessLauncher
