/*
 * Checks how properties text becomes a list of host credentials, first from strings and then from
 * files on disk. Keys that share a prefix form one entry: the user key makes the entry exist,
 * password and host are then required, and the other keys are optional. The disk tests add missing
 * and unreadable files, links, broken UTF-8 and the warning for files that others can read. Reads
 * within one test share a warnings object that writes to a string stream, where the output can be
 * compared.
 */
#include "darezeva/credentials/file_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "platform/utf16.h"
#include "tests/support/concurrency.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::credentials {
namespace {

using List = std::vector<DirectCredentials>;

DirectCredentials entry(std::string host, std::string user, std::string password) {
  return DirectCredentials::apply(std::move(host), std::move(user), std::move(password));
}

TEST(FileCredentials, ParsingTable) {
  struct Case {
    std::string name;
    std::string content;
    List expected;
  };
  // Without a ".username" key, password and host lines give no entry, and a bare "username" has no
  // dot and is passed over. Blanks before a value are dropped and those after it kept, so
  // "r.password= " is empty while "a b " keeps its last blank. A continued line loses its indent,
  // which joins "w" and "ord" to "word". Entries come out sorted by key, so a precedes z although
  // z stands first in the text.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"no user key", "a.password=p\na.host=h\nusername=x\n", {}},
      {"one plain entry",
       "repo.username=alice\nrepo.password=s3cret\nrepo.host=h.example\n",
       {entry("h.example", "alice", "s3cret")}},
      {"all keys",
       "r.username=u\nr.password=p\nr.host=h\nr.realm=Nexus Realm\nr.auto=false\n"
       "r.https-only=TRUE\nr.pass-on-redirect=True\n",
       {entry("h", "u", "p")
            .withRealm("Nexus Realm")
            .withMatchHost(false)
            .withHttpsOnly(true)
            .withPassOnRedirect(true)}},
      {"separators, escapes and continuations",
       "# comment\n! comment\nr.username alice\nr.password:pa\\u00dfw\\\n  ord\nr.host = "
       "h\n",
       {entry("h", "alice", "pa\u00dfword")}},
      {"later key wins",
       "r.username=a\nr.username=b\nr.password=p\nr.host=h\n",
       {entry("h", "b", "p")}},
      {"empty user and empty prefix", ".username=\n.password=p\n.host=h\n", {entry("h", "", "p")}},
      {"values kept unchanged",
       "r.username=a b \nr.password= \nr.host=h:8080\n",
       {entry("h:8080", "a b ", "")}},
      {"entries in key order",
       "z.username=z\nz.password=p\nz.host=hz\na.username=a\na.password=p\na.host=ha\n",
       {entry("ha", "a", "p"), entry("hz", "z", "p")}},
      {"other keys ignored",
       "r.username=u\nr.password=p\nr.host=h\nr.extra=x\nother=y\n",
       {entry("h", "u", "p")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileCredentials::parse(c.content, "origin"), c.expected);
  }
}

TEST(FileCredentials, ParsingFaultsTable) {
  struct Case {
    std::string content;
    std::string message;
  };
  // With just a user given, the password is the key reported, so it is looked up before the host.
  // Flag text must be exactly a true or false word: "true " fails because its trailing blank is
  // kept, and an empty value fails instead of meaning the default. Flag errors quote the value but
  // not the file.
  const std::vector<Case> cases = {
      {"r.username=u\nr.host=h\n", "Property r.password not found in /x/creds.properties"},
      {"r.username=u\n", "Property r.password not found in /x/creds.properties"},
      {"r.username=u\nr.password=p\n", "Property r.host not found in /x/creds.properties"},
      {".username=u\n.password=p\n", "Property .host not found in /x/creds.properties"},
      {"r.username=u\nr.password=p\nr.host=h\nr.https-only=yes\n", "For input string: \"yes\""},
      {"r.username=u\nr.password=p\nr.host=h\nr.auto=true \n", "For input string: \"true \""},
      {"r.username=u\nr.password=p\nr.host=h\nr.pass-on-redirect=\n", "For input string: \"\""},
      // One incomplete entry fails the whole file, complete ones included.
      {"a.username=u\na.password=p\na.host=h\nb.username=u\nb.host=h\n",
       "Property b.password not found in /x/creds.properties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_THROW_MESSAGE((void)FileCredentials::parse(c.content, "/x/creds.properties"),
                         CredentialsFileError, c.message);
  }
}

TEST(FileCredentials, AutoFalseAppliesOnlyThroughAnExplicitUser) {
  // The auto key becomes matchHost, which autoMatches consults and matches does not.
  const List read =
      FileCredentials::parse("r.username=u\nr.password=p\nr.host=h\nr.auto=false\n", "o");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].autoMatches("https://h/a", std::nullopt));
  EXPECT_TRUE(read[0].matches("https://h/a", "u"));
}

TEST(FileCredentials, RecordFormsAndEquality) {
  const FileCredentials f("/home/u/.config/darezeva/credentials.properties", true);
  EXPECT_EQ(f.toString(), "FileCredentials(/home/u/.config/darezeva/credentials.properties, true)");
  EXPECT_EQ(FileCredentials("/p", false).toString(), "FileCredentials(/p, false)");
  EXPECT_EQ(f, FileCredentials(f.path(), true));
  EXPECT_NE(f, FileCredentials(f.path(), false));
  EXPECT_EQ(f.hashCode(), FileCredentials(f.path(), true).hashCode());
  EXPECT_NE(f.hashCode(), FileCredentials(f.path(), false).hashCode());
}

class FileCredentialsOnDisk : public ::testing::Test {
 protected:
  // The mode is set after writing, so even a file with mode 0000 can hold content, and chmod
  // ignores the umask, so the mode is exact. The default of 0600 keeps warnings out of tests that
  // are not about them.
  std::string write(const std::string& name, std::string_view content, mode_t mode = 0600) {
    const std::string path = dir_.file(name);
    test_support::writeFile(path, content);
    ::chmod(path.c_str(), mode);
    return path;
  }
  List get(const FileCredentials& f) { return f.get(warnings_); }

  test_support::ScopedTempDir dir_;
  std::ostringstream out_;
  // Built from out_, so it must stay declared below it: members are initialised in declaration
  // order.
  PermissionWarnings warnings_{out_};
};

TEST_F(FileCredentialsOnDisk, ReadsARegularFileAndFollowsLinks) {
  const std::string path = write("c.properties", "r.username=u\nr.password=p\nr.host=h\n");
  EXPECT_EQ(get(FileCredentials(path, false)), List{entry("h", "u", "p")});
  std::filesystem::create_symlink(path, dir_.file("link.properties"));
  EXPECT_EQ(get(FileCredentials(dir_.file("link.properties"), false)), List{entry("h", "u", "p")});
  EXPECT_EQ(out_.str(), "");
}

TEST_F(FileCredentialsOnDisk, MissingFileOrFolderIsNothingWhenOptionalElseAnError) {
  std::filesystem::create_directory(dir_.file("folder"));
  write("plain", "x=y");
  // Three ways to have no file: nothing at the path, a folder in its place, and a path that runs
  // through a plain file as if that were a folder.
  for (const std::string& path :
       {dir_.file("missing"), dir_.file("folder"), dir_.file("plain") + "/below"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(FileCredentials(path, true)), List{});
    EXPECT_THROW_MESSAGE((void)get(FileCredentials(path, false)), CredentialsFileError,
                         "Credential file " + path + " not found");
  }
  std::filesystem::create_symlink(dir_.file("missing"), dir_.file("dangling"));
  EXPECT_EQ(get(FileCredentials(dir_.file("dangling"), true)), List{});
}

TEST_F(FileCredentialsOnDisk, MalformedUtf8BecomesReplacementCharacters) {
  // The bytes ff and fe cannot occur in UTF-8 and become one replacement character each. The byte
  // c3 opens a two-byte sequence that the newline cuts short; the newline still ends the value, so
  // the host key after it is read.
  const std::string path =
      write("c.properties", "r.username=a\xff\xfe\nr.password=p\xc3\nr.host=h\n");
  const List read = get(FileCredentials(path, false));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].username(), "a\uFFFD\uFFFD");
  EXPECT_EQ(read[0].password()->value(), "p\uFFFD");
}

TEST_F(FileCredentialsOnDisk, ParseFaultsNameThePath) {
  const std::string path = write("c.properties", "r.username=u\n");
  // The optional flag excuses a missing file, not a faulty one: it is true here and the error
  // still comes.
  EXPECT_THROW_MESSAGE((void)get(FileCredentials(path, true)), CredentialsFileError,
                       "Property r.password not found in " + path);
}

TEST_F(FileCredentialsOnDisk, FilesOthersCanReadAreWarnedAboutOncePerFile) {
  const std::string shared =
      write("shared.properties", "r.username=u\nr.password=p\nr.host=h\n", 0644);
  // Group access alone is enough for a warning, and the mode decides, not the content: this file
  // is empty.
  const std::string group = write("group.properties", "", 0640);
  const std::string own = write("own.properties", "", 0600);
  // Each round builds new FileCredentials objects, so what has been warned about cannot be
  // remembered in them.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(get(FileCredentials(shared, true)).size(), 1u);
    (void)get(FileCredentials(group, true));
    (void)get(FileCredentials(own, true));
  }
  EXPECT_EQ(out_.str(),
            "Warning: the credentials file " + shared +
                " can be read by other users (mode 0644); make it readable by its owner only\n"
                "Warning: the credentials file " +
                group +
                " can be read by other users (mode 0640); make it readable by its owner only\n");
  // The warning names the file, never what it holds.
  EXPECT_EQ(out_.str().find("r.password"), std::string::npos);
}

TEST_F(FileCredentialsOnDisk, ConcurrentReadersWarnOnce) {
  const std::string shared =
      write("shared.properties", "r.username=u\nr.password=p\nr.host=h\n", 0604);
  // The workers race for the first warning about one path. A warning is one line, so counting
  // newlines counts warnings, and a separate check and record without a lock could give several.
  test_support::runConcurrently(8, [&](int) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(get(FileCredentials(shared, false)).size(), 1u);
  });
  const std::string warnings = out_.str();
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
}

TEST_F(FileCredentialsOnDisk, AnUnreadableFileRaisesTheFileSystemError) {
  // Permission bits do not stop root, so the read would succeed and the expected error would not
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = write("c.properties", "r.username=u\n", 0000);
  // The file exists, so the optional flag does not turn the failure into an empty list.
  EXPECT_THROW((void)get(FileCredentials(path, true)), platform::IoError);
}

}  // namespace
}  // namespace darezeva::credentials
