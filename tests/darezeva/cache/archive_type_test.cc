/*
 * Checks the table of archive types and the two ways of finding one from text: parse for short
 * names and fromMimeType for content types. Each test walks a list of cases and names the current
 * one with SCOPED_TRACE, so one failure does not hide the rest. Both lookups match exactly and
 * give an empty optional for unknown text instead of raising.
 */
#include "darezeva/cache/archive_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace darezeva::cache {
namespace {

using Family = ArchiveType::Family;

TEST(ArchiveType, TheNineValues) {
  struct Case {
    ArchiveType type;
    std::string printed;
    std::string name;
    Family family;
    bool singleFile;
    // The type for a tar archive inside this compression: Gzip gives Tgz and Xz gives Txz, the
    // other types give nothing.
    std::optional<ArchiveType> tar;
  };
  const std::vector<Case> cases = {
      {ArchiveType::Zip, "Zip", "zip", Family::kNone, false, std::nullopt},
      {ArchiveType::Tar, "Tar", "tar", Family::kTar, false, std::nullopt},
      {ArchiveType::Tgz, "Tgz", "tgz", Family::kTar, false, std::nullopt},
      {ArchiveType::Tbz2, "Tbz2", "tbz2", Family::kTar, false, std::nullopt},
      {ArchiveType::Txz, "Txz", "txz", Family::kTar, false, std::nullopt},
      {ArchiveType::Tzst, "Tzst", "tzst", Family::kTar, false, std::nullopt},
      {ArchiveType::Ar, "Ar", "ar", Family::kNone, false, std::nullopt},
      {ArchiveType::Gzip, "Gzip", "gz", Family::kCompressed, true, ArchiveType::Tgz},
      {ArchiveType::Xz, "Xz", "xz", Family::kCompressed, true, ArchiveType::Txz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.type.toString(), c.printed);
    std::ostringstream out;
    out << c.type;
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(c.type.productPrefix(), c.printed);
    EXPECT_EQ(c.type.productArity(), 0);
    EXPECT_THROW((void)c.type.productElement(0), std::out_of_range);
    EXPECT_EQ(c.type.name(), c.name);
    // Together with the line above this proves the round trip from type to name and back. The name
    // differs from the printed form: Gzip prints "Gzip" but parses from "gz".
    EXPECT_EQ(ArchiveType::parse(c.name), c.type);
    EXPECT_EQ(c.type.family(), c.family);
    EXPECT_EQ(c.type.isTar(), c.family == Family::kTar);
    EXPECT_EQ(c.type.isCompressed(), c.family == Family::kCompressed);
    EXPECT_EQ(c.type.singleFile(), c.singleFile);
    EXPECT_EQ(c.type.tar(), c.tar);
    EXPECT_EQ(c.type.hashCode(), platform::textHash(c.printed));
    // Every value equals itself only.
    for (const Case& other : cases) {
      // The printed texts all differ, so they decide which pairs must be equal: a type compared
      // with itself, and no other pair.
      EXPECT_EQ(c.type == other.type, c.printed == other.printed) << other.printed;
    }
  }
}

TEST(ArchiveType, ParseTakesExactNamesOnly) {
  // Near misses: other case, blanks around the name, file endings such as "tar.gz", and tool names
  // such as "gzip", whose accepted name is "gz".
  const std::vector<std::string> rejected = {"",       "TGZ",    "Tgz", " tgz", "tgz ",
                                             "tar.gz", "gzip",   "bz2", "tbz",  "zstd",
                                             "zst",    "tar.xz", "Zip", "gz\n", "7z"};
  for (const std::string& name : rejected) {
    SCOPED_TRACE("\"" + name + "\"");
    EXPECT_EQ(ArchiveType::parse(name), std::nullopt);
  }
  // The explicit length keeps the zero byte in the view; a parse that stopped there as for a C
  // string would wrongly accept "tgz".
  EXPECT_EQ(ArchiveType::parse(std::string_view("tgz\0", 4)), std::nullopt);
}

TEST(ArchiveType, ContentTypes) {
  struct Case {
    std::string contentType;
    std::optional<ArchiveType> type;
  };
  // A known type is no promise of a match: "application/zip" gives nothing although Zip exists.
  // Parameters, capitals and a leading blank also prevent a match, so the text is not normalised
  // first.
  const std::vector<Case> cases = {
      {"application/x-tar", ArchiveType::Tar},
      {"application/tar", ArchiveType::Tar},
      {"application/x-gtar", ArchiveType::Tar},
      {"application/gzip", ArchiveType::Gzip},
      {"application/x-gzip", ArchiveType::Gzip},
      {"application/x-xz", ArchiveType::Xz},
      {"application/xz", ArchiveType::Xz},
      {"application/zip", std::nullopt},
      {"application/x-bzip2", std::nullopt},
      {"application/zstd", std::nullopt},
      {"application/x-archive", std::nullopt},
      {"application/x-tar; charset=binary", std::nullopt},
      {"Application/Gzip", std::nullopt},
      {" application/gzip", std::nullopt},
      {"application/octet-stream", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(ArchiveType::fromMimeType(c.contentType), c.type);
  }
}

}  // namespace
}  // namespace darezeva::cache
