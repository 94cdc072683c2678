#include "darezeva/error/resolution_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "darezeva/cache/artifact_error.h"
#include "darezeva/error/darezeva_error.h"
#include "tests/darezeva/core/model_values.h"

namespace darezeva::error {
namespace {

using core::Resolution;
using core::testing::mod;
using core::testing::vc;
using Ptr = ResolutionError::Ptr;

std::shared_ptr<const ResolutionError::CantDownloadModule> cantDownload(
    const Resolution& r, const std::string& name, std::vector<std::string> messages) {
  return std::make_shared<const ResolutionError::CantDownloadModule>(r, mod("grp", name), vc("1.0"),
                                                                     std::move(messages));
}

TEST(ResolutionError, CantDownloadModuleMessages) {
  const Resolution r = Resolution::apply();
  struct Case {
    std::string label;
    core::Module module;
    std::vector<std::string> messages;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one-line and two-line messages",
       mod("grp", "lib"),
       {"not found: a", "b\nc"},
       "Error downloading grp:lib:1.0\n  not found: a\n  b\n  c"},
      {"no messages ends with the newline",
       mod("grp", "lib"),
       {},
       "Error downloading grp:lib:1.0\n"},
      {"attributes in the module's printed form",
       core::Module::apply(core::Organization("grp"), core::ModuleName("lib"),
                           {{"scalaVersion", "2.13"}}),
       {"x"},
       "Error downloading grp:lib;scalaVersion=2.13:1.0\n  x"},
      {"passwords of quoted URLs are masked",
       mod("grp", "lib"),
       {"not found: https://bob:secret@repo.example/grp/lib/1.0/lib-1.0.pom"},
       "Error downloading grp:lib:1.0\n  not found: "
       "https://bob:****@repo.example/grp/lib/1.0/lib-1.0.pom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ResolutionError::CantDownloadModule e(r, c.module, vc("1.0"), c.messages);
    EXPECT_EQ(e.message(), c.expected);
    EXPECT_EQ(e.perRepositoryErrors(), c.messages);
    EXPECT_EQ(e.cause(), nullptr);
    EXPECT_TRUE(e.resolution().isSameInstance(r));
    EXPECT_EQ(e.toString(), "darezeva.error.ResolutionError.CantDownloadModule: " + c.expected);
  }
}

TEST(ResolutionError, MaximumIterationReached) {
  const Resolution r = Resolution::apply();
  const ResolutionError::MaximumIterationReached e(r);
  EXPECT_EQ(e.message(), "Maximum number of iterations reached");
  EXPECT_EQ(e.toString(),
            "darezeva.error.ResolutionError.MaximumIterationReached: Maximum number of iterations "
            "reached");
  EXPECT_EQ(e.cause(), nullptr);
}

TEST(ResolutionError, FromOneSimpleErrorIsThatSameError) {
  const Ptr only = cantDownload(Resolution::apply(), "a", {"m"});
  EXPECT_EQ(ResolutionError::from(only, {}), only);
}

TEST(ResolutionError, FromSeveralGathersThemInOrder) {
  const Resolution r = Resolution::apply();
  const Resolution other = Resolution::apply();
  const Ptr iterations = std::make_shared<const ResolutionError::MaximumIterationReached>(r);
  const Ptr a = cantDownload(other, "a", {"ma"});
  const Ptr b = cantDownload(other, "b", {});
  const Ptr gathered = ResolutionError::from(iterations, {a, b});
  const auto* several = dynamic_cast<const ResolutionError::Several*>(gathered.get());
  ASSERT_NE(several, nullptr);
  EXPECT_EQ(several->head(), iterations);
  ASSERT_EQ(several->tail().size(), 2u);
  EXPECT_EQ(several->tail()[0], a);
  EXPECT_EQ(several->tail()[1], b);
  EXPECT_TRUE(several->resolution().isSameInstance(r));
  EXPECT_EQ(several->message(),
            "Maximum number of iterations reached\n"
            "Error downloading grp:a:1.0\n  ma\n"
            "Error downloading grp:b:1.0\n");
  EXPECT_EQ(several->cause(), nullptr);
}

TEST(ResolutionError, FromFlattensOneLevelOfSeveral) {
  const Resolution r = Resolution::apply();
  const Ptr a = cantDownload(r, "a", {});
  const Ptr b = cantDownload(r, "b", {});
  const Ptr c = cantDownload(r, "c", {});
  const Ptr ab = ResolutionError::from(a, {b});
  for (const auto& [label, head, tail] :
       {std::tuple{"several as head", ab, std::vector<Ptr>{c}},
        std::tuple{"several in the tail", a, std::vector<Ptr>{ResolutionError::from(b, {c})}}}) {
    SCOPED_TRACE(label);
    const Ptr abc = ResolutionError::from(head, tail);
    const auto* several = dynamic_cast<const ResolutionError::Several*>(abc.get());
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(several->head(), a);
    ASSERT_EQ(several->tail().size(), 2u);
    EXPECT_EQ(several->tail()[0], b);
    EXPECT_EQ(several->tail()[1], c);
  }
}

TEST(ResolutionError, FromNothingIsAnAssertionFailure) {
  try {
    (void)ResolutionError::from(nullptr, {});
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "assertion failed");
  }
}

TEST(FetchError, DownloadingArtifactsMessageAndCause) {
  const util::Artifact a = util::Artifact::apply("https://alice:pw@repo.example/a.jar");
  const util::Artifact b = util::Artifact::apply("file:///tmp/b.jar");
  const auto notFound =
      std::make_shared<const cache::ArtifactError::NotFound>("https://repo.example/a.jar");
  const auto forbidden =
      std::make_shared<const cache::ArtifactError::Forbidden>("file:///tmp/b.jar");
  const FetchError::DownloadingArtifacts e({{a, notFound}, {b, forbidden}});
  EXPECT_EQ(e.message(),
            "Error fetching artifacts:\n"
            "https://alice:****@repo.example/a.jar: not found: https://repo.example/a.jar\n"
            "file:///tmp/b.jar: forbidden: file:///tmp/b.jar\n");
  EXPECT_EQ(e.cause().get(), notFound.get());
  EXPECT_EQ(e.errors().size(), 2u);
  EXPECT_EQ(e.errors()[0].first.url(), "https://alice:pw@repo.example/a.jar");
  EXPECT_EQ(e.toString(), "darezeva.error.FetchError.DownloadingArtifacts: " + e.message());

  const FetchError::DownloadingArtifacts none({});
  EXPECT_EQ(none.message(), "Error fetching artifacts:\n");
  EXPECT_EQ(none.cause(), nullptr);
}

}  // namespace
}  // namespace darezeva::error
