#include "darezeva/params/mirror_conf_file.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "darezeva/maven/maven_repository.h"
#include "darezeva/paths/mirror.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::params {
namespace {

std::vector<std::string> printed(const std::vector<Mirror::Ptr>& mirrors) {
  std::vector<std::string> out;
  for (const Mirror::Ptr& mirror : mirrors) out.push_back(mirror->toString());
  return out;
}

TEST(MirrorConfFiles, RecordForm) {
  const MirrorConfFile file("/etc/mirror.properties", true);
  EXPECT_EQ(file.toString(), "MirrorConfFile(/etc/mirror.properties, true)");
  EXPECT_EQ(MirrorConfFile("a", false).toString(), "MirrorConfFile(a, false)");
  EXPECT_EQ(file, MirrorConfFile("/etc/mirror.properties", true));
  EXPECT_FALSE(file == MirrorConfFile("/etc/mirror.properties", false));
  EXPECT_EQ(file.hashCode(), MirrorConfFile("/etc/mirror.properties", true).hashCode());
}

TEST(MirrorConfFiles, MirrorsInTheOrderOfTheFile) {
  test_support::ScopedTempDir dir;
  const std::string path = dir.file("mirror.properties");
  test_support::writeFile(path,
                          "# mirrors, later names first\n"
                          "zeta.from=https://repo1.maven.org/maven2/;https://other/\n"
                          "zeta.to=https://z.example.com/maven2/\n"
                          "zeta.type=maven\n"
                          "alpha.to=https://a.example.com\n"
                          "alpha.from=https://repo.example.com/\n"
                          "middle.from = /\n"
                          "middle.to : https://m\n"
                          "zeta.to=https://z2.example.com/\n");
  const std::vector<Mirror::Ptr> mirrors = MirrorConfFile(path, false).mirrors();
  EXPECT_EQ(printed(mirrors),
            (std::vector<std::string>{
                "MavenMirror(List(https://repo1.maven.org/maven2, https://other), "
                "https://z2.example.com)",
                "TreeMirror(List(https://repo.example.com), https://a.example.com)",
                "TreeMirror(List(), https://m)",
            }));
  // Read anew at each call.
  test_support::writeFile(path, "one.from=a\none.to=b\n");
  EXPECT_EQ(printed(MirrorConfFile(path, false).mirrors()),
            std::vector<std::string>{"TreeMirror(List(a), b)"});
}

TEST(MirrorConfFiles, FirstMirrorOfTheFileWins) {
  test_support::ScopedTempDir dir;
  const std::string path = dir.file("mirror.properties");
  test_support::writeFile(
      path,
      "zz.from=https://repo.example.com\nzz.to=https://first\nzz.type=maven\n"
      "aa.from=https://repo.example.com\naa.to=https://second\naa.type=maven\n");
  const auto out = Mirror::replace({maven::MavenRepository::apply("https://repo.example.com")},
                                   MirrorConfFile(path, false).mirrors());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->toString(), "MavenRepository(https://first, None, None, false, false)");
}

TEST(MirrorConfFiles, BadAndMissingFiles) {
  test_support::ScopedTempDir dir;
  const std::string noFrom = dir.file("no-from.properties");
  test_support::writeFile(noFrom, "good.from=a\ngood.to=b\nbad.to=c\n");
  const std::string badType = dir.file("bad-type.properties");
  test_support::writeFile(badType, "m.from=a\nm.to=b\nm.type=Maven\n");
  struct Case {
    std::string path;
    std::string message;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {noFrom, "Parsing " + noFrom, "Property bad.from not found"},
      {badType, "Parsing " + badType, "Invalid value for property m.type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      (void)MirrorConfFile(c.path, true).mirrors();
      ADD_FAILURE() << "no error";
    } catch (const paths::Mirror::MirrorPropertiesException& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      try {
        std::rethrow_if_nested(error);
        ADD_FAILURE() << "no cause";
      } catch (const paths::Mirror::MirrorPropertiesException& cause) {
        EXPECT_EQ(std::string(cause.what()), c.cause);
      }
    }
  }
  const std::string missing = dir.file("missing.properties");
  EXPECT_TRUE(MirrorConfFile(missing, true).mirrors().empty());
  EXPECT_TRUE(MirrorConfFile(dir.path().string(), true).mirrors().empty());
  EXPECT_THROW_MESSAGE((void)MirrorConfFile(missing, false).mirrors(),
                       paths::Mirror::MirrorPropertiesException,
                       "Mirror file " + missing + " not found");
}

}  // namespace
}  // namespace darezeva::params
