/*
 * Checks how JvmIndex reads its JSON and how it finds that JSON inside jar files. The first tests
 * parse strings directly, in a full form that carries platform levels and a short form that is
 * given its platform by the caller, and also cover size limits, syntax errors, url descriptors and
 * equality. The JvmIndexFiles tests build real archives in a temporary folder and pass them
 * through fromFetchedFiles. They pin which entry wins, when a later file is tried and how an error
 * wraps its cause.
 */
#include "darezeva/jvm/jvm_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/jvm/index_jar.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/cache/archive_fixtures.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;
using cache::ArchiveType;

// The function-local static builds one pool of two threads on first use, and later calls share it.
platform::Executor& pool() {
  // The shared_ptr itself lives on the heap and is not deleted, so the pool's destructor does not
  // run during static destruction at exit.
  static const std::shared_ptr<platform::ThreadPool>* const p =
      new std::shared_ptr<platform::ThreadPool>(platform::fixedThreadPool(2));
  return **p;
}

// An object of `count` members "v0" ... whose values are `value`.
std::string objectOf(int count, const std::string& value) {
  std::string out = "{";
  // A comma goes before each member except the first. A count of 2 with the value {} gives
  // {"v0":{},"v1":{}}, and a count of 0 gives an empty object.
  for (int i = 0; i < count; ++i)
    out += (i ? "," : "") + ("\"v" + std::to_string(i) + "\":") + value;
  return out + "}";
}

// Null means different things by level: for a platform such as darwin it reads as an empty map,
// while for a version such as 17 it keeps the key with no descriptor. The printed form lists keys
// in sorted order, so 17 comes before 21.0.2 although the document has them the other way round.
TEST(JvmIndexDocuments, FullDocumentKeepsEveryLevelAndThePrefix) {
  const auto index = JvmIndex::fromBytes(R"({"linux": {"amd64": {"jdk@temurin":
      {"21.0.2": "tgz+https://example.com/t21.tgz", "17": null}}},
      "darwin": null, "windows": {}})");
  ASSERT_TRUE(index) << index.error().what();
  EXPECT_EQ(index->namePrefix(), std::optional<std::string>("jdk@"));
  const JvmIndex::Content expected = {
      {"darwin", {}},
      {"linux",
       {{"amd64",
         {{"jdk@temurin",
           {{"17", std::nullopt}, {"21.0.2", "tgz+https://example.com/t21.tgz"}}}}}}},
      {"windows", {}}};
  EXPECT_EQ(index->content(), expected);
  EXPECT_EQ(index->toString(),
            "JvmIndex(Map(darwin -> Map(), linux -> Map(amd64 -> Map(jdk@temurin -> Map(17 -> "
            "None, 21.0.2 -> Some(tgz+https://example.com/t21.tgz)))), windows -> Map()), "
            "Some(jdk@))");
}

TEST(JvmIndexDocuments, ShortDocumentIsWrappedInItsPlatform) {
  // The outermost keys of a short document are already JDK names. The two extra arguments supply
  // the missing levels, so zulu ends up under linux and then arm64.
  const auto index = JvmIndex::shortIndexFromBytes(
      R"({"zulu": {"21": "zip+https://e/z.zip"}, "zulu": {"17": "zip+https://e/z17.zip"}})",
      "linux", "arm64");
  ASSERT_TRUE(index) << index.error().what();
  // The prefix is present but empty here, unlike the jdk@ of a full document. Later tests use this
  // difference to tell which form was read.
  EXPECT_EQ(index->namePrefix(), std::optional<std::string>(""));
  // A repeated name keeps its last value only.
  const JvmIndex::Content expected = {
      {"linux", {{"arm64", {{"zulu", {{"17", "zip+https://e/z17.zip"}}}}}}}};
  EXPECT_EQ(index->content(), expected);
}

TEST(JvmIndexDocuments, NullAndEmptyDocuments) {
  const auto full = JvmIndex::fromBytes(" null ");
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->content().empty());
  // An empty short document still gets its two platform levels, whereas a null full document has
  // no content at all.
  const auto shortIndex = JvmIndex::shortIndexFromBytes("{}", "linux", "amd64");
  ASSERT_TRUE(shortIndex);
  const JvmIndex::Content expected = {{"linux", {{"amd64", {}}}}};
  EXPECT_EQ(shortIndex->content(), expected);
}

// The limit applies to each object separately and counts members as they are read, not distinct
// names. That is why 1025 members all called "a" are refused although they would leave a single
// key.
TEST(JvmIndexDocuments, AtMost1024MembersPerObject) {
  struct Case {
    std::string name;
    std::string document;
    bool reads;
  };
  // The versions cases put the large object one level down, under the name "a", while the names
  // cases make it the outermost object. The limit is thus tried at both levels, at 1024 and one
  // past it.
  const std::string descriptor = "\"zip+https://e/a.zip\"";
  const std::vector<Case> cases = {
      {"1024 versions", "{\"a\":" + objectOf(1024, descriptor) + "}", true},
      {"1025 versions", "{\"a\":" + objectOf(1025, descriptor) + "}", false},
      {"1024 names", objectOf(1024, "{}"), true},
      {"1025 names", objectOf(1025, "{}"), false},
      {"1025 members, all one name",
       "{" +
           [] {
             std::string s;
             for (int i = 0; i < 1025; ++i) s += (i ? "," : "") + std::string("\"a\":{}");
             return s;
           }() +
           "}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = JvmIndex::shortIndexFromBytes(c.document, "linux", "amd64");
    EXPECT_EQ(index.has_value(), c.reads);
    if (!index) {
      EXPECT_EQ(index.error().reason(), "too many map inserts");
    }
  }
}

// Each document breaks the syntax or the expected shape at one point, and the error comes back as
// a value instead of an exception. A descriptor must be a string or null, so true and a list are
// both refused.
TEST(JvmIndexDocuments, MalformedDocumentsAreReaderErrors) {
  struct Case {
    std::string document;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {R"({"a": {"1": "zip+u"} "b": {}})", "expected '}' or ','"},
      {R"({"a": {}} x)", "expected end of input"},
      {R"({"a": {}} {})", "expected end of input"},
      {R"({"a": 1})", "expected '{'"},
      {R"({"a": "zip+u"})", "expected '{'"},
      {R"({"a": {"1": true}})", "expected a string"},
      {R"({"a": {"1": ["zip+u"]}})", "expected a string"},
      {R"([])", "expected '{'"},
      {"", "expected '{'"},
      {R"({"a": {"1": "zip+u")", "expected '}' or ','"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const auto index = JvmIndex::shortIndexFromBytes(c.document, "linux", "amd64");
    ASSERT_FALSE(index);
    // Only the beginning of the reason is compared, so the reader may add details after it.
    EXPECT_EQ(index.error().reason().substr(0, c.reason.size()), c.reason) << index.error().what();
  }
}

TEST(JvmIndexDescriptor, ParsesTypeAndUrl) {
  struct Case {
    std::string descriptor;
    std::optional<ArchiveType> type;
    std::string urlOrError;
  };
  const std::vector<Case> cases = {
      {"tgz+https://e/jdk+x.tgz", ArchiveType::Tgz, "https://e/jdk+x.tgz"},
      {"zip+", ArchiveType::Zip, ""},
      {"gz+file:/a.gz", ArchiveType::Gzip, "file:/a.gz"},
      {"tgz", std::nullopt, "Malformed url descriptor 'tgz'"},
      {"", std::nullopt, "Malformed url descriptor ''"},
      {"rar+https://e/a.rar", std::nullopt, "Unrecognized archive type 'rar'"},
      {"TGZ+https://e/a.tgz", std::nullopt, "Unrecognized archive type 'TGZ'"},
      {"+https://e/a", std::nullopt, "Unrecognized archive type ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    const auto parsed = JvmIndex::parseDescriptor(c.descriptor);
    // A case with a type expects success, and its last field is the URL. Without a type the same
    // field holds the exact error message.
    if (c.type) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->first, *c.type);
      EXPECT_EQ(parsed->second, c.urlOrError);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.urlOrError);
    }
  }
}

// The first two documents differ only in the order of their platforms, which must not affect
// equality or hash. The third has the same version entry but lacks darwin, uses another name and
// has an empty prefix.
TEST(JvmIndexRecord, EqualityAndHashFollowTheContent) {
  const auto a =
      JvmIndex::fromBytes(R"({"linux": {"amd64": {"jdk@a": {"1.8": "zip+u"}}}, "darwin": {}})");
  const auto b =
      JvmIndex::fromBytes(R"({"darwin": {}, "linux": {"amd64": {"jdk@a": {"1.8": "zip+u"}}}})");
  const auto c = JvmIndex::shortIndexFromBytes(R"({"a": {"1.8": "zip+u"}})", "linux", "amd64");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hashCode(), b->hashCode());
  EXPECT_NE(*a, *c);
  EXPECT_NE(a->hashCode(), c->hashCode());
}

// JAR files of the index module, made with the zip tool.
class JvmIndexFiles : public ::testing::Test {
 protected:
  // The check sits in SetUp so that it comes before the test body, where jar runs zip.
  void SetUp() override { SKIP_WITHOUT_TOOLS("zip"); }

  // A JAR at `name` holding `entries` (entry name, content).
  fs::path jar(const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& entries) {
    // The entries are first written as files under a folder named after the jar, so two jars in
    // one test do not mix their contents. Use a jar name once per test, since zip adds to an
    // archive that already exists.
    const fs::path content = dir_.path() / (name + ".d");
    std::vector<std::string> argv = {"zip", "-q", "-X", (dir_.path() / name).string()};
    for (const auto& [entry, text] : entries) {
      fs::create_directories((content / entry).parent_path());
      test_support::writeFile(content / entry, text);
      argv.push_back(entry);
    }
    // zip runs inside the content folder, so the relative paths on its command line become the
    // entry names unchanged.
    cache::testing::runTool(argv, content);
    return dir_.path() / name;
  }

  // Runs the load to its end on the shared pool, for the fixed platform linux and amd64. A failed
  // load surfaces as an exception, which the failure tests catch.
  JvmIndex load(const std::vector<fs::path>& files) {
    return JvmIndex::fromFetchedFiles(files, "linux", "amd64", "com.quenfol.jvm:index-linux-amd64")
        .unsafeRun(pool());
  }

  test_support::ScopedTempDir dir_;
  const std::string shortName_ = "darezeva/jvm/indices/v1/linux-amd64.json";
};

// Both entries are valid and name different JDKs, so the empty prefix and the name temurin show
// that index.json was not used.
TEST_F(JvmIndexFiles, ShortEntryWinsOverTheFullOne) {
  const fs::path file =
      jar("a.jar", {{"index.json", R"({"linux": {"amd64": {"jdk@x": {}}}})"},
                    {shortName_, R"({"temurin": {"21": "tgz+https://e/t.tgz"}})"}});
  const JvmIndex index = load({file});
  EXPECT_EQ(index.namePrefix(), std::optional<std::string>(""));
  EXPECT_TRUE(index.content().at("linux").at("amd64").contains("temurin"));
}

TEST_F(JvmIndexFiles, FullEntryAloneGivesThePrefix) {
  const JvmIndex index = load({jar("a.jar", {{"index.json", R"({"linux": {}})"}})});
  EXPECT_EQ(index.namePrefix(), std::optional<std::string>("jdk@"));
}

// A jar that opens but holds neither entry is passed over without an error. The empty short
// document in the second jar then supplies the result.
TEST_F(JvmIndexFiles, LaterFileIsTriedWhenTheFirstHoldsNoEntry) {
  const fs::path first = jar("first.jar", {{"README", "nothing here"}});
  const fs::path second = jar("second.jar", {{shortName_, "{}"}});
  const JvmIndex index = load({first, second});
  const JvmIndex::Content expected = {{"linux", {{"amd64", {}}}}};
  EXPECT_EQ(index.content(), expected);
}

// An entry that exists but does not parse ends the search. Neither the valid index.json in the
// same jar nor the one in the second jar is used as a fallback.
TEST_F(JvmIndexFiles, BrokenShortEntryFailsWithoutTryingOthers) {
  const fs::path first = jar("first.jar", {{shortName_, "{broken"}, {"index.json", "{}"}});
  const fs::path second = jar("second.jar", {{"index.json", "{}"}});
  try {
    (void)load({first, second});
    FAIL() << "the load succeeded";
  } catch (const JvmIndexError& error) {
    EXPECT_EQ(std::string(error.what()), "Error parsing " + first.string() + "!" + shortName_);
    ASSERT_TRUE(error.cause());
    // Rethrowing the stored cause is how its type is inspected: the outer error names the jar and
    // entry, the inner one is the JSON reader's own.
    EXPECT_THROW(std::rethrow_exception(error.cause()), util::JsonReadError);
  }
}

TEST_F(JvmIndexFiles, NoEntryAnywhereNamesBothEntriesAndEveryFile) {
  const fs::path first = jar("first.jar", {{"a", "x"}});
  const fs::path second = jar("second.jar", {{"b", "y"}});
  const std::string cause =
      shortName_ + " or index.json not found in " + first.string() + ", " + second.string();
  // The empty list takes the same error path as two jars without an index. Its cause message
  // simply ends after "in ", with no file names.
  for (const auto& files : {std::vector<fs::path>{first, second}, std::vector<fs::path>{}}) {
    SCOPED_TRACE(files.size());
    try {
      (void)load(files);
      FAIL() << "the load succeeded";
    } catch (const JvmIndexError& error) {
      EXPECT_EQ(std::string(error.what()), "No index found in com.quenfol.jvm:index-linux-amd64");
      EXPECT_THROW_MESSAGE(std::rethrow_exception(error.cause()), JvmIndexError,
                           files.empty() ? shortName_ + " or index.json not found in " : cause);
    }
  }
}

// A file that cannot be opened as a zip is not treated like a jar without an index. The load fails
// even when a good jar follows, and a missing or zero-length file fails as well.
TEST_F(JvmIndexFiles, FileThatIsNoZipFailsTheLoad) {
  const fs::path notZip = dir_.path() / "index.jar";
  test_support::writeFile(notZip, "this is not a zip archive");
  const fs::path good = jar("good.jar", {{"index.json", "{}"}});
  EXPECT_THROW((void)load({notZip, good}), JvmIndexError);
  EXPECT_THROW((void)load({dir_.path() / "missing.jar"}), JvmIndexError);
  const fs::path empty = dir_.path() / "empty.jar";
  test_support::writeFile(empty, "");
  EXPECT_THROW((void)load({empty, good}), JvmIndexError);
}

TEST_F(JvmIndexFiles, ZipWithoutEntriesHoldsNoIndex) {
  const fs::path noEntries = dir_.path() / "none.jar";
  // These 22 bytes are a zip end-of-central-directory record with zero entries, which alone forms
  // a valid empty archive. It is therefore passed over, unlike the zero-length file of the test
  // above.
  test_support::writeFile(noEntries, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  const fs::path good = jar("good.jar", {{"index.json", "{}"}});
  EXPECT_EQ(load({noEntries, good}).namePrefix(), std::optional<std::string>("jdk@"));
}

TEST_F(JvmIndexFiles, JarReadsNamedEntries) {
  const fs::path file = jar("a.jar", {{"dir/one.json", "1"}, {"two", "22"}});
  // The jar is handed to the callback, and whatever the callback returns becomes the result of
  // withZipFile.
  const std::string content = withZipFile(file, [](const IndexJar& j) {
    EXPECT_TRUE(j.contains("dir/one.json"));
    // Only the file path was given to zip, so the archive has no entry for the folder itself, and
    // a folder is not inferred from the entries below it.
    EXPECT_FALSE(j.contains("dir"));
    EXPECT_FALSE(j.contains("three"));
    return j.read("dir/one.json") + j.read("two");
  });
  EXPECT_EQ(content, "122");
}

}  // namespace
}  // namespace darezeva::jvm
