/*
 * Checks the build values embedded in the program at three levels: the accessors of the holder
 * classes, the loader that turns a stored text into keys, and the line layout of the texts
 * themselves. The accessors are compared with literals, so a changed version in a stored text
 * needs the same change here. The load counter used at the end is shared by the tests of one
 * process, so only its difference is meaningful.
 */
#include "kelv/constants/build_info.h"

#include <gtest/gtest.h>

#include "kelv/client/build_info.h"
#include "kelv/client/versions.h"
#include "kelv/constants/build_info_resource.h"
#include "kelv/resources.h"
#include "kelv/util/build_info.h"
#include "tests/support/expect_error.h"

namespace kelv {
namespace {

TEST(BuildInfo, HoldersReadTheirOwnEmbeddedTexts) {
  EXPECT_EQ(constants::BuildInfo::kelvVersion(), "1.1.0-RC3-122-0af08c");
  EXPECT_EQ(constants::BuildInfo::kelvBinPlatform(), "1");
  EXPECT_EQ(constants::BuildInfo::darezevaJvmIndexVersion(), "0.0.4-125-77e06d");
  EXPECT_TRUE(constants::BuildInfo::kelvDocUrl().has_value());
  // Each holder reads a text of its own, so the same version is stored several times. An update
  // that misses one of the texts fails here.
  EXPECT_EQ(util::BuildInfo::kelvVersion(), "1.1.0-RC3-122-0af08c");
  EXPECT_EQ(util::BuildInfo::languageVersion(), "3.8.0-RC4");
  EXPECT_EQ(util::BuildInfo::workerLanguageVersion212(), "2.12.20");
  EXPECT_EQ(util::BuildInfo::workerLanguageVersion213(), "2.13.18");
  // The stored "zulu\:21" reads as zulu:21.
  EXPECT_EQ(client::BuildInfo::defaultJvmId(), "zulu:21");
  EXPECT_EQ(client::BuildInfo::kelvVersion(), "1.1.0-RC3-122-0af08c");
  EXPECT_EQ(client::Versions::darezevaJvmIndexVersion(), "0.0.4-125-77e06d");
  EXPECT_EQ(client::Versions::jlineNativeVersion(), "3.29.0");
}

TEST(BuildInfo, CommentLinesYieldNoKeys) {
  const auto c = constants::loadBuildInfoResource("kelv/constants/BuildInfo.buildinfo.properties",
                                                  std::nullopt);
  // A comment line taken for an entry would raise the count above 4 here, or above 5 for the util
  // text.
  EXPECT_EQ(c.values.size(), 4u);
  const auto u =
      constants::loadBuildInfoResource("kelv/util/BuildInfo.buildinfo.properties", std::nullopt);
  EXPECT_EQ(u.values.size(), 5u);
}

TEST(BuildInfo, StoredTextsEndEveryLineWithALineFeed) {
  for (const char* name :
       {"kelv/constants/BuildInfo.buildinfo.properties", "kelv/util/BuildInfo.buildinfo.properties",
        "kelv/client/BuildInfo.buildinfo.properties",
        "kelv/client/Versions.buildinfo.properties"}) {
    SCOPED_TRACE(name);
    const auto text = resources::findResource(name);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("#kelv.contrib.buildinfo.BuildInfo for "));
    EXPECT_TRUE(text->ends_with("\n"));
    // Two line feeds in a row would mean an empty line. With the check for the final line feed,
    // this shows that each line has content and is terminated.
    EXPECT_EQ(text->find("\n\n"), std::string_view::npos);
  }
}

TEST(BuildInfo, MissingResourceMessages) {
  // The second argument shapes the failure: a given text becomes the message of a runtime_error,
  // whereas the call with nullopt below ends in a logic_error.
  EXPECT_THROW_MESSAGE(
      (void)constants::loadBuildInfoResource("kelv/util/Absent.buildinfo.properties",
                                             "Could not load resource Absent.buildinfo.properties"),
      std::runtime_error, "Could not load resource Absent.buildinfo.properties");
  EXPECT_THROW((void)constants::loadBuildInfoResource("kelv/x.properties", std::nullopt),
               std::logic_error);
}

TEST(BuildInfo, EachHolderLoadsOnceAndOnlyItsOwnText) {
  (void)client::Versions::jlineNativeVersion();
  // The call above makes sure that the Versions text is loaded before the count is taken,
  // whichever tests ran earlier. Both accessors below read that same text, so the count must not
  // move.
  const int before = constants::buildInfoLoadCount();
  (void)client::Versions::jlineNativeVersion();
  (void)client::Versions::darezevaJvmIndexVersion();
  EXPECT_EQ(constants::buildInfoLoadCount(), before);
}

}  // namespace
}  // namespace kelv
