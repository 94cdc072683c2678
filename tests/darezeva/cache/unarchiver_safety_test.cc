// Hostile and broken archives: entries, links and names that lead outside the destination
// folder, special files, the limits, and archives that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "darezeva/cache/decompressing_stream.h"
#include "darezeva/cache/unarchiver.h"
#include "platform/io_error.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::cache {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using testing::runTool;
using testing::writeEntry;

// The message of the UnpackError `call` raises, or a failure naming what happened instead.
template <class F>
std::string unpackFailure(F&& call) {
  try {
    call();
  } catch (const UnpackError& e) {
    // Handlers are tried in order, so this one has to stand before the general one, which reports
    // a failure.
    return e.what();
  } catch (const std::exception& e) {
    // ADD_FAILURE records the failure and carries on, hence the empty message for the caller to
    // compare.
    ADD_FAILURE() << "raised another error: " << e.what();
    return {};
  }
  ADD_FAILURE() << "raised nothing";
  return {};
}

// The errno value of the platform::IoError nested in `e`, 0 when none is.
int nestedErrno(const std::exception& e) {
  try {
    // Does nothing when the exception carries no nested one, and control falls through to the 0
    // below. A nested exception of another type gives 0 as well, so 0 means "no IoError", not "no
    // cause".
    std::rethrow_if_nested(e);
  } catch (const platform::IoError& cause) {
    return cause.error();
  } catch (...) {
  }
  return 0;
}

// Gives each test a temporary folder of its own and an unarchiver with the default limits; tests
// about limits build their own unarchiver. Archives and their sources go directly below the
// temporary folder, and "outer" is left to the destination, because expectRefused accepts nothing
// else in it.
class UnArchiverSafetyTest : public ::testing::Test {
 protected:
  // Pass relative names only: joining an absolute one would replace the temporary folder.
  fs::path path(std::string_view name) const { return tmp_.path() / name; }
  // The destination; it lies alone in the folder "outer", so that anything written beside
  // it shows.
  fs::path dest() const { return tmp_.path() / "outer" / "dest"; }

  // Expects unpacking to fail with a message that names `entry`, and nothing to have been
  // written outside the destination.
  void expectRefused(const ArchiveType& type, const fs::path& archive, std::string_view entry) {
    const std::string message =
        unpackFailure([&] { unArchiver_.extract(type, archive, dest(), false); });
    // Callers may pass the reason along with the entry's name, to pin down which rule refused it.
    EXPECT_NE(message.find(std::string(entry)), std::string::npos) << message;
    EXPECT_TRUE(message.starts_with("Cannot unpack " + archive.string() + ": ")) << message;
    // The destination folder itself must exist even after a refusal, as the first path listed.
    EXPECT_EQ(testing::listTree(path("outer")).front(), "dest");
    // An entry "../evil" unpacked by its name would appear here as "evil", beside "dest".
    for (const auto& inside : testing::listTree(path("outer"))) {
      EXPECT_TRUE(inside == "dest" || inside.starts_with("dest/")) << inside;
    }
  }

  test_support::ScopedTempDir tmp_;
  UnArchiver::DefaultUnArchiver unArchiver_{UnpackLimits{}};
};

TEST_F(UnArchiverSafetyTest, EntryClimbingOutOfTheFolderIsRefused) {
  SKIP_WITHOUT_TOOLS("tar", "zip");
  // The file lies one level above the folder the tools run in, so it enters the archives under the
  // name "../evil".
  writeEntry(path("work/evil"), "escaped");
  fs::create_directories(path("work/src"));
  // -P keeps the leading "../" that tar would otherwise strip; zip keeps it anyway.
  runTool({"tar", "-cPf", path("x.tar").string(), "../evil"}, path("work/src"));
  runTool({"zip", "-q", path("x.zip").string(), "../evil"}, path("work/src"));

  for (const auto& [type, archive] :
       {std::pair{ArchiveType::Tar, path("x.tar")}, std::pair{ArchiveType::Zip, path("x.zip")}}) {
    SCOPED_TRACE(type.toString());
    expectRefused(type, archive, "../evil: its path leads outside the destination folder");
  }
}

TEST_F(UnArchiverSafetyTest, AbsoluteEntryIsRefusedAndTheFileItNamesIsUntouched) {
  SKIP_WITHOUT_TOOLS("tar");
  const fs::path victim = path("abs/victim");
  writeEntry(victim, "from the archive");
  // The name is absolute, so no working folder is needed; -P keeps its leading slash.
  runTool({"tar", "-cPf", path("x.tar").string(), victim.string()});
  // Changed after archiving, so that unpacking over it would show as the archived text coming
  // back.
  test_support::writeFile(victim, "original");

  expectRefused(ArchiveType::Tar, path("x.tar"), victim.string() + ": its path is absolute");
  EXPECT_EQ(readFile(victim), "original");
}

TEST_F(UnArchiverSafetyTest, SymbolicLinksThatLeadOutsideAreRefused) {
  SKIP_WITHOUT_TOOLS("tar");
  // The target of the absolute case exists, so that link is refused for where it leads and not for
  // pointing at nothing.
  fs::create_directories(path("outside"));
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // entry, target, in order
    // The entry the refusal must name; in the last case it is the second link, as the first stays
    // inside.
    std::string refused;
  };
  // Targets count from the folder of the link. For sub/link, "sub2/../../.." goes to sub/sub2,
  // back to sub, then to the destination, then to its parent, so descending first does not help.
  const std::vector<Case> cases = {
      {"climbs", {{"link", "../outside"}}, "link"},
      {"absolute", {{"link", path("outside").string()}}, "link"},
      {"climbs from below", {{"sub/link", "../../outside"}}, "sub/link"},
      {"climbs back after descending", {{"sub/link", "sub2/../../.."}}, "sub/link"},
      // "up" is the folder itself, so "up/.." is its parent, whatever the text suggests.
      {"climbs through another link", {{"up", "."}, {"esc", "up/.."}}, "esc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Links and folders unpacked by the case before would otherwise still be there.
    fs::remove_all(dest());
    // The case's index, found by pointer distance; this needs c to be a reference into the vector,
    // not a copy.
    const fs::path src = path("src-" + std::to_string(&c - cases.data()));
    std::vector<std::string> command = {"tar", "-cf", path("x.tar").string()};
    for (const auto& [entry, target] : c.links) {
      fs::create_directories((src / entry).parent_path());
      fs::create_symlink(target, src / entry);
      // The entries are named one by one to fix their order in the archive: "up" has to come
      // before "esc", which goes through it.
      command.push_back(entry);
    }
    runTool(command, src);
    expectRefused(ArchiveType::Tar, path("x.tar"), c.refused + ": it is a symbolic link to ");
    // symlink_status looks at the link itself. A plain exists would follow it and miss a link
    // whose target is absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest() / c.refused)));
  }
}

TEST_F(UnArchiverSafetyTest, NothingIsWrittenThroughALinkToTheOutside) {
  SKIP_WITHOUT_TOOLS("tar");
  fs::create_directories(path("outside"));
  fs::create_directories(path("links"));
  fs::create_symlink(path("outside"), path("links/link"));
  writeEntry(path("files/link/pwned"), "pwned");
  // Two source folders are joined, since no single one can hold both "link" as a symbolic link and
  // a file below a folder "link". The archive first makes the link, then writes link/pwned through
  // it.
  runTool({"tar", "-cf", path("x.tar").string(), "-C", path("links").string(), "link", "-C",
           path("files").string(), "link/pwned"});

  // The refusal comes at the link, before the entry that would use it.
  expectRefused(ArchiveType::Tar, path("x.tar"), "link: it is a symbolic link to ");
  EXPECT_FALSE(fs::exists(path("outside/pwned")));
}

TEST_F(UnArchiverSafetyTest, SymbolicLinksThatStayInsideUnpack) {
  SKIP_WITHOUT_TOOLS("tar");
  writeEntry(path("src/file"), "f");
  fs::create_directories(path("src/sub/deeper"));
  fs::create_symlink("../file", path("src/sub/up"));
  // From sub/deeper, "./../.." climbs to sub and then to the top of the destination, which is
  // still inside.
  fs::create_symlink("./../../file", path("src/sub/deeper/up2"));
  fs::create_symlink(".", path("src/sub/self"));
  // A target that does not exist is accepted as long as its path stays inside.
  fs::create_symlink("missing/target", path("src/dangling"));
  runTool({"tar", "-cf", path("x.tar").string(), "file", "sub", "dangling"}, path("src"));

  unArchiver_.extract(ArchiveType::Tar, path("x.tar"), dest(), false);

  // Reading follows the link, so this shows that it leads to the unpacked file; the read_symlink
  // checks below show that targets are kept as written.
  EXPECT_EQ(readFile(dest() / "sub/up"), "f");
  EXPECT_EQ(readFile(dest() / "sub/deeper/up2"), "f");
  EXPECT_EQ(fs::read_symlink(dest() / "sub/self"), ".");
  EXPECT_EQ(fs::read_symlink(dest() / "dangling"), "missing/target");
}

TEST_F(UnArchiverSafetyTest, ZipSymbolicLinkThatLeadsOutsideIsRefused) {
  SKIP_WITHOUT_TOOLS("zip");
  fs::create_directories(path("src"));
  fs::create_symlink("../../etc", path("src/link"));
  // -y stores the link itself; without it zip would follow the link and archive what it points to.
  runTool({"zip", "-qy", path("x.zip").string(), "link"}, path("src"));

  expectRefused(ArchiveType::Zip, path("x.zip"), "link: it is a symbolic link to ../../etc");
}

TEST_F(UnArchiverSafetyTest, HardLinksToTheOutsideAreRefused) {
  SKIP_WITHOUT_TOOLS("tar");
  writeEntry(path("src/victim"), "v");
  // Both names share one file, so tar stores the first it meets, "victim", with the data and "hl"
  // as a hard link entry to it.
  fs::create_hard_link(path("src/victim"), path("src/hl"));
  writeEntry(path("abs/target"), "original");
  for (const std::string& linkName : {std::string("../victim"), path("abs/target").string()}) {
    SCOPED_TRACE(linkName);
    // Made anew in each round, because the link name is patched in the archive afterwards.
    runTool({"tar", "-cf", path("x.tar").string(), "victim", "hl"}, path("src"));
    // tar strips such link names itself, so the archive is changed afterwards.
    testing::patchTarLinkNames(path("x.tar"), "victim", linkName);

    expectRefused(ArchiveType::Tar, path("x.tar"), "hl: it is a hard link to " + linkName);
    EXPECT_FALSE(fs::exists(dest() / "hl"));
    // Linking to the absolute target, or writing through such a link, must not have touched it.
    EXPECT_EQ(readFile(path("abs/target")), "original");
    // Gives the next link name a fresh destination.
    fs::remove_all(dest());
  }
}

TEST_F(UnArchiverSafetyTest, HardLinkToASymbolicLinkThatWouldLeadOutsideFromItsPlaceIsRefused) {
  SKIP_WITHOUT_TOOLS("tar");
  fs::create_directories(path("src/a/b"));
  // Inside from a/b; the same link at the top would climb out.
  fs::create_symlink("../../x", path("src/a/b/l"));
  // The hard link is made to the symbolic link itself, not to its target, so "h" is a second name
  // for a link whose relative target now counts from another folder.
  fs::create_hard_link(path("src/a/b/l"), path("src/h"));
  runTool({"tar", "-cf", path("x.tar").string(), "a", "h"}, path("src"));

  // From a/b, "../../x" ends at x inside the destination; from the top, where "h" lies, it climbs
  // two levels out.
  expectRefused(ArchiveType::Tar, path("x.tar"),
                "h: it is a hard link to a symbolic link to ../../x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest() / "h")));
}

TEST_F(UnArchiverSafetyTest, HardLinkInsideUnpacks) {
  SKIP_WITHOUT_TOOLS("tar");
  writeEntry(path("src/lib/one"), "shared");
  fs::create_hard_link(path("src/lib/one"), path("src/two"));
  // "lib" is named first, so the file is unpacked before the link to it.
  runTool({"tar", "-cf", path("x.tar").string(), "lib", "two"}, path("src"));

  unArchiver_.extract(ArchiveType::Tar, path("x.tar"), dest(), false);

  EXPECT_EQ(readFile(dest() / "two"), "shared");
  // A count of 2 shows a real link; a copy would hold the same text with a count of 1.
  EXPECT_EQ(fs::hard_link_count(dest() / "two"), 2u);
}

TEST_F(UnArchiverSafetyTest, FifoIsRefused) {
  SKIP_WITHOUT_TOOLS("tar");
  fs::create_directories(path("src"));
  // tar records a FIFO as a special entry without opening it, so making the archive does not wait
  // for a writer.
  ASSERT_EQ(::mkfifo(path("src/fifo").c_str(), 0644), 0);
  runTool({"tar", "-cf", path("x.tar").string(), "fifo"}, path("src"));

  expectRefused(ArchiveType::Tar, path("x.tar"), "fifo: it is not a file, a folder or a link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest() / "fifo")));
}

TEST_F(UnArchiverSafetyTest, ArEntriesThatLeadOutsideAreRefused) {
  for (const auto& member :
       {testing::ArMember{.name = "../evil", .data = "e"},
        testing::ArMember{.name = path("abs-evil").string(), .data = "e", .bsdName = true}}) {
    SCOPED_TRACE(member.name);
    // The archive's bytes are built in the test, so no tool is needed and the member names go in
    // as given.
    test_support::writeFile(path("x.ar"), testing::arArchive({member}));
    expectRefused(ArchiveType::Ar, path("x.ar"), member.name);
    // The absolute member would land beside "outer", where expectRefused does not look.
    EXPECT_FALSE(fs::exists(path("abs-evil")));
  }
}

// An archive of three 10-byte files, made by `command` (the archive its third argument).
struct LimitCase {
  ArchiveType type;
  std::vector<std::string> command;
};

TEST_F(UnArchiverSafetyTest, BytesAndEntriesAreCappedByTheLimits) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "zip", "ar");
  // Three files of ten bytes: 30 bytes and 3 entries in total, the figures the limits below are
  // set against.
  for (const char* name : {"a", "b", "c"}) writeEntry(path("src") / name, "0123456789");
  const std::vector<LimitCase> cases = {
      {ArchiveType::Tgz, {"tar", "-czf", path("x.tgz").string(), "a", "b", "c"}},
      {ArchiveType::Zip, {"zip", "-q", path("x.zip").string(), "a", "b", "c"}},
      {ArchiveType::Ar, {"ar", "rc", path("x.ar").string(), "a", "b", "c"}},
  };
  // Numbers the output folders, so that each extraction starts in a fresh one and no file of an
  // earlier run counts.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.toString());
    runTool(c.command, path("src"));
    const fs::path archive = c.command[2];
    const auto extractWith = [&](std::int64_t maxBytes, std::int64_t maxEntries) {
      UnArchiver::DefaultUnArchiver(UnpackLimits{maxBytes, maxEntries})
          .extract(c.type, archive, path("out-" + std::to_string(run++)), false);
    };
    // The limits are inclusive: exactly 30 bytes and 3 entries pass. The next two calls lower one
    // limit by one each, so each failure comes from that limit alone.
    EXPECT_NO_THROW(extractWith(30, 3));
    EXPECT_THROW_MESSAGE(extractWith(29, 3), UnpackError, "Maximum output size limit reached");
    EXPECT_THROW_MESSAGE(extractWith(30, 2), UnpackError, "Maximum entry count limit reached");
  }
}

TEST_F(UnArchiverSafetyTest, SingleCompressedFileIsCappedByTheByteLimit) {
  SKIP_WITHOUT_TOOLS("gzip");
  writeEntry(path("big"), std::string(100'000, 'x'));
  // Without -k gzip replaces "big" by "big.gz".
  runTool({"gzip", path("big").string()});
  // A single compressed file needs room for one entry, and its 100,000 unpacked bytes may equal
  // the byte limit.
  EXPECT_NO_THROW(UnArchiver::DefaultUnArchiver(UnpackLimits{100'000, 1})
                      .extract(ArchiveType::Gzip, path("big.gz"), path("ok"), false));
  EXPECT_THROW_MESSAGE(UnArchiver::DefaultUnArchiver(UnpackLimits{99'999, 1})
                           .extract(ArchiveType::Gzip, path("big.gz"), path("capped"), false),
                       UnpackError, "Maximum output size limit reached");
}

TEST_F(UnArchiverSafetyTest, TruncatedOrCorruptArchivesFail) {
  SKIP_WITHOUT_TOOLS("tar", "gzip", "zip", "xz");
  writeEntry(path("src/data"), std::string(200'000, 'd') + "end");
  runTool({"tar", "-czf", path("x.tgz").string(), "data"}, path("src"));
  runTool({"zip", "-q", path("x.zip").string(), "data"}, path("src"));
  // -k keeps the source, which xz compresses next.
  runTool({"gzip", "-k", path("src/data").string()});
  runTool({"xz", "-k", path("src/data").string()});
  // Writes the first half of an archive under a new name and returns its path. The original stays
  // whole, and the last check below relies on that for data.gz.
  const auto cut = [&](const fs::path& from, const std::string& to) {
    const std::string bytes = readFile(from).value();
    test_support::writeFile(path(to), bytes.substr(0, bytes.size() / 2));
    return path(to);
  };
  // A zip archive has its directory at the end, so the cut one has lost it, while the cut tgz
  // breaks off inside its compressed stream.
  for (const auto& [type, archive] : {std::pair{ArchiveType::Tgz, cut(path("x.tgz"), "cut.tgz")},
                                      std::pair{ArchiveType::Zip, cut(path("x.zip"), "cut.zip")}}) {
    SCOPED_TRACE(type.toString());
    const std::string message =
        unpackFailure([&] { unArchiver_.extract(type, archive, path("out"), false); });
    EXPECT_TRUE(message.starts_with("Cannot unpack " + archive.string() + ": ")) << message;
  }
  // A single compressed file raises the decompressor's own error, not the "Cannot unpack" message
  // the archives give.
  EXPECT_THROW(unArchiver_.extract(ArchiveType::Gzip, cut(path("src/data.gz"), "cut.gz"),
                                   path("out"), false),
               TruncatedDataError);
  EXPECT_THROW(
      unArchiver_.extract(ArchiveType::Xz, cut(path("src/data.xz"), "cut.xz"), path("out"), false),
      TruncatedDataError);
  // The gzip file is whole but handed over as xz, so it must fail for its format and not as
  // truncated.
  EXPECT_THROW(unArchiver_.extract(ArchiveType::Xz, path("src/data.gz"), path("out"), false),
               DataFormatError);
}

TEST_F(UnArchiverSafetyTest, ArchiveThatCannotBeOpenedFailsWithTheSystemsReason) {
  // A folder with an archive's name: it exists, but reading it as a file fails with EISDIR.
  fs::create_directories(path("a-folder.tar"));
  struct Case {
    ArchiveType type;
    fs::path archive;
    std::string message;
    int error;
  };
  const fs::path missingAr = path("missing.ar");
  // The tar kinds put the system's reason in the message; the ar kind names only the archive, so
  // there the nested error alone tells why.
  for (const auto& c : std::vector<Case>{
           {ArchiveType::Tgz, path("missing.tgz"),
            "Cannot unpack " + path("missing.tgz").string() + ": No such file or directory",
            ENOENT},
           {ArchiveType::Tar, path("a-folder.tar"),
            "Cannot unpack " + path("a-folder.tar").string() + ": Is a directory", EISDIR},
           {ArchiveType::Ar, missingAr, "Error while expanding " + missingAr.string(), ENOENT},
       }) {
    SCOPED_TRACE(c.type.toString());
    try {
      unArchiver_.extract(c.type, c.archive, path("out"), false);
      // Reached only when extract returns normally; without it a case that raised nothing would
      // pass.
      ADD_FAILURE() << "raised nothing";
    } catch (const UnpackError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      // The cause must stay nested in the UnpackError, so that callers can tell ENOENT from EISDIR
      // without reading the text.
      EXPECT_EQ(nestedErrno(e), c.error);
    }
  }
}

TEST_F(UnArchiverSafetyTest, BrokenArArchiveFailsAsAnErrorWhileExpandingItsAbsolutePath) {
  const std::string whole = testing::arArchive({{.name = "member", .data = std::string(100, 'm')}});
  // Dropping the last 30 bytes leaves the member with less data than the 100 bytes its header
  // declares.
  test_support::writeFile(path("broken.ar"), whole.substr(0, whole.size() - 30));
  // The archive is handed over by a path relative to the working folder, while the message must
  // show the absolute one. fs::absolute does not collapse "..", so the expected text keeps any
  // such steps.
  const fs::path relative = fs::relative(path("broken.ar"));

  EXPECT_THROW_MESSAGE(unArchiver_.extract(ArchiveType::Ar, relative, path("out"), false),
                       UnpackError, "Error while expanding " + fs::absolute(relative).string());
}

TEST_F(UnArchiverSafetyTest, DestinationThatCannotBeCreatedFailsBeforeTheArchiveIsRead) {
  // A regular file stands where the parent folder of the destination would have to be, so
  // "file/dest" cannot be created.
  test_support::writeFile(path("file"), "in the way");
  // One type each for tar archives, ar archives and single compressed files; all must raise the
  // IoError itself, not one wrapped in an UnpackError.
  for (const auto& type : {ArchiveType::Tgz, ArchiveType::Ar, ArchiveType::Gzip}) {
    SCOPED_TRACE(type.toString());
    // The archive does not exist: had it been opened, that would be the failure.
    EXPECT_THROW(unArchiver_.extract(type, path("missing"), path("file/dest"), false),
                 platform::IoError);
  }
}

}  // namespace
}  // namespace darezeva::cache
