// An Ivy repository over a real tree of files, read through "file:" URLs and through the
// loopback HTTP file server, including descriptors whose coordinates try to lead out of
// the repository.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "darezeva/ivy/ivy_repository.h"
#include "platform/thread_pool.h"
#include "tests/darezeva/ivy/test_fetch.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace darezeva::ivy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Module;
using testing::FetchLog;
using version::Version;

// Builds a minimal descriptor: one info element, then the body as its following siblings. The
// arguments are spliced in unescaped, so they must already be valid XML text. The e prefix is
// declared on the root so that a body can carry extra attributes such as e:scalaVersion.
std::string descriptor(std::string_view module, std::string_view revision,
                       std::string_view body = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<ivy-module version="2.0" xmlns:e="http://ant.apache.org/ivy/extra">
  <info organisation="org.example" module=")" +
         std::string(module) + "\" revision=\"" + std::string(revision) + "\"/>\n" +
         std::string(body) + "</ivy-module>\n";
}

// The dependencies of the application: one ordinary, four whose values try to leave the
// repository (an organisation "..", a revision "..", a scalaVersion attribute "a/../b"
// and one that climbs further), and publications of which one names a path outside.
constexpr std::string_view kApplicationBody = R"xml(  <dependencies>
    <dependency org="org.example" name="lib" rev="[1.0,2.0)" conf="compile->default"/>
    <dependency org=".." name="secret" rev="1.0" conf="compile->default"/>
    <dependency org="org.example" name="lib" rev=".." conf="compile->default"/>
    <dependency org="org.example" name="lib" rev="1.1" conf="compile->default" e:scalaVersion="a/../b"/>
    <dependency org="org.example" name="lib" rev="1.1" conf="compile->default" e:scalaVersion="../../../../../secret"/>
  </dependencies>
  <publications>
    <artifact name="app"/>
    <artifact name="../../../../../secret" type="jar"/>
  </publications>
)xml";

// Chosen per test run; it decides both the root URL and the fetch function in SetUp, while the
// tree on disk is the same for both.
enum class Transport { kFile, kHttp };

// Gives each test its own tree, log and repository. The tests compare full URLs built from root_,
// which is what lets one set of expectations serve both transports.
class IvyTree : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // The repository is a subfolder of the temporary directory, not the directory itself, so that
    // the files beside it can be real targets and still be cleaned up with it.
    repo_ = dir_.path() / "repo";
    write("org.example/app/1.0/ivys/ivy.xml", descriptor("app", "1.0", kApplicationBody));
    write("org.example/app/1.0/jars/app.jar", "app bytes");
    // Three versions have descriptors, but 1.1 is the one with a jar, because the range [1.0,2.0)
    // has to settle on it: 2.0 is excluded and 1.0 is lower.
    for (const std::string version : {"1.0", "1.1", "2.0"}) {
      write("org.example/lib/" + version + "/ivys/ivy.xml", descriptor("lib", version));
    }
    write("org.example/lib/1.1/jars/lib.jar", "lib bytes");
    // A plain file among the version folders. The listing test expects just the three versions, so
    // this name must not turn into a fourth.
    write("org.example/lib/maven-metadata.xml", "<metadata/>");
    // Where the escaping values would lead, outside the repository.
    test_support::writeFile(makeParents(dir_.path() / "secret/1.0/ivys/ivy.xml"),
                            descriptor("secret", "1.0"));
    // The target of the climbing publication: org.example/app/1.0/jars is four folders deep, and
    // five ".." segments lead one level above the repository, to secret.jar here.
    test_support::writeFile(dir_.path() / "secret.jar", "secret");

    std::string root = "file://" + repo_.string() + "/";
    if (GetParam() == Transport::kHttp) {
      server_ = std::make_unique<test_support::HttpServer>(repo_);
      root = server_->url();
    }
    root_ = root;
    // Both fetch functions record what they are asked for in the shared log_, which the tests read
    // back through urls().
    fetch_ = GetParam() == Transport::kHttp ? testing::httpFetch(log_) : testing::fileFetch(log_);
    auto parsed = IvyRepository::parse(root + "[defaultPattern]", {});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
    // repository_ without checking it.
    ASSERT_TRUE(parsed) << parsed.error();
    repository_ = *parsed;
  }

  // Returns its argument so that the call can be nested in writeFile, which then finds the parent
  // folders in place.
  static fs::path makeParents(const fs::path& file) {
    fs::create_directories(file.parent_path());
    return file;
  }
  void write(const std::string& relative, std::string_view content) {
    test_support::writeFile(makeParents(repo_ / relative), content);
  }

  // Whether a fetched URL (or requested target) stays inside the repository once its dot
  // segments are resolved.
  bool inside(const std::string& url) const {
    // Keeps the slash that ends root_, so root_ + "org.example/lib/" becomes "/org.example/lib/".
    // The URL must start with root_ for this cut to make sense.
    std::string path = url.substr(root_.size() - 1);
    // A folder listing is requested as the folder URL plus ".links". Dropping those six characters
    // leaves the folder path with its final slash.
    if (path.ends_with("/.links")) path.resize(path.size() - 6);
    const std::string normal = fs::path(path).lexically_normal().string();
    return normal.starts_with("/") && !normal.starts_with("/..");
  }
  void expectNothingReadOutside() const {
    for (const std::string& url : log_->urls()) {
      SCOPED_TRACE(url);
      EXPECT_TRUE(url.starts_with(root_));
      EXPECT_TRUE(inside(url));
    }
    // The server exists for the HTTP transport only; with "file:" URLs the pointer stays null and
    // the log is the sole record.
    if (server_) {
      for (const auto& request : server_->requests()) {
        SCOPED_TRACE(request.target);
        // The target starts with a slash and root_ ends with one, so the first character is
        // dropped before joining them.
        EXPECT_TRUE(inside(root_ + request.target.substr(1)));
      }
    }
  }

  // Runs a lookup or a fetch on the pool and returns its Either, so that tests can treat
  // asynchronous results as plain values.
  template <class Lookup>
  auto run(const Lookup& lookup) {
    return lookup.run().unsafeRun(pool_);
  }

  const Module app_ = Module::apply(core::Organization("org.example"), core::ModuleName("app"));
  const Module lib_ = Module::apply(core::Organization("org.example"), core::ModuleName("lib"));
  // Members are destroyed in reverse order, so the pool and the server go before the directory
  // they may be reading from. Keep dir_ declared ahead of them.
  test_support::ScopedTempDir dir_;
  fs::path repo_;
  std::string root_;
  std::unique_ptr<test_support::HttpServer> server_;
  std::shared_ptr<FetchLog> log_ = std::make_shared<FetchLog>();
  core::Repository::Fetch fetch_;
  IvyRepository::Ptr repository_;
  platform::ThreadPool pool_{4, platform::ThreadFactory("ivy-tree-test"), 1min};
};

TEST_P(IvyTree, FindsVersionsAndArtifacts) {
  const auto app = run(repository_->find0(app_, Version("1.0"), fetch_));
  ASSERT_TRUE(app) << app.error();
  // The log accumulates over the test, so this exact comparison has to come before any other
  // lookup. It shows that an exact version costs one request, for the descriptor, with no listing.
  EXPECT_EQ(log_->urls(), std::vector<std::string>{root_ + "org.example/app/1.0/ivys/ivy.xml"});
  // The source returned with the project is the repository itself; it is the object later asked
  // for artifacts.
  EXPECT_EQ(*app->first, *repository_);
  // Each of the five dependency elements has a single mapping and no artifact child, so each gives
  // one entry.
  EXPECT_EQ(app->second.dependencies0().size(), 5u);

  const auto listing = run(repository_->versions(lib_, fetch_));
  ASSERT_TRUE(listing) << listing.error();
  // The second half of the result is the folder URL, without the ".links" suffix used to request
  // the listing.
  EXPECT_EQ(listing->second, root_ + "org.example/lib/");
  EXPECT_EQ(listing->first.available0(),
            (std::vector<Version>{Version("1.0"), Version("1.1"), Version("2.0")}));
  EXPECT_EQ(listing->first.latest0(), Version("2.0"));
  EXPECT_EQ(listing->first.release0(), Version("2.0"));

  // The first entry is the ordinary one, with the range [1.0,2.0).
  const core::Dependency& onLib = app->second.dependencies0()[0].second;
  const auto lib = run(
      repository_->findFromVersionConstraint(onLib.module(), onLib.versionConstraint(), fetch_));
  ASSERT_TRUE(lib) << lib.error();
  EXPECT_EQ(lib->second.version0(), Version("1.1"));
  // The lib descriptor has no publications element, so the artifact is the default jar, named
  // after the module.
  const core::ArtifactSource::Artifacts artifacts = lib->first->artifacts(onLib, lib->second, {});
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].second.url(), root_ + "org.example/lib/1.1/jars/lib.jar");
  // The checksum URL is derived from the artifact URL; the tree holds no such .sha1 file.
  EXPECT_EQ(artifacts[0].second.checksumUrls().at("SHA-1"),
            root_ + "org.example/lib/1.1/jars/lib.jar.sha1");
  EXPECT_EQ(run(fetch_(artifacts[0].second)),
            (util::Either<std::string, std::string>("lib bytes")));

  const auto missing = run(repository_->find0(lib_, Version("3.0"), fetch_));
  EXPECT_EQ(testing::errorOf(missing), "not found: " + root_ + "org.example/lib/3.0/ivys/ivy.xml");
  expectNothingReadOutside();
}

TEST_P(IvyTree, ValuesFromDescriptorsReadNothingOutsideTheRepository) {
  const auto app = run(repository_->find0(app_, Version("1.0"), fetch_));
  ASSERT_TRUE(app) << app.error();
  const core::Project::DependencyEntries& dependencies = app->second.dependencies0();
  ASSERT_EQ(dependencies.size(), 5u);
  // The descriptor is read without complaint: ".." contains neither slash nor backslash, and the
  // extra attribute keeps its slashes. Refusal comes later, when a path is built from these
  // values.
  EXPECT_EQ(dependencies[1].second.module().repr(), "..:secret");
  EXPECT_EQ(dependencies[2].second.versionConstraint().asString(), "..");
  EXPECT_EQ(dependencies[3].second.module().repr(), "org.example:lib;scalaVersion=a/../b");

  // org="..": the descriptor and the listing would lie beside the repository.
  const Module& secret = dependencies[1].second.module();
  EXPECT_EQ(testing::errorOf(run(repository_->find0(secret, Version("1.0"), fetch_))),
            "Path outside the repository: ../secret/1.0/ivys/ivy.xml");
  EXPECT_EQ(testing::errorOf(run(repository_->versions(secret, fetch_))),
            "Path outside the repository: ../secret/");
  // The constraint is the plain version 1.0, so the lookup goes to the descriptor, as the path in
  // the message shows, and not to the listing.
  EXPECT_EQ(testing::errorOf(run(repository_->findFromVersionConstraint(
                secret, dependencies[1].second.versionConstraint(), fetch_))),
            "Path outside the repository: ../secret/1.0/ivys/ivy.xml");

  // rev="..": stays inside the repository, where there is no such descriptor.
  EXPECT_EQ(testing::errorOf(run(repository_->find0(lib_, Version(".."), fetch_))),
            "not found: " + root_ + "org.example/lib/../ivys/ivy.xml");
  // scalaVersion "a/../b": inside too; one that climbs further is refused.
  EXPECT_EQ(testing::errorOf(
                run(repository_->find0(dependencies[3].second.module(), Version("1.1"), fetch_))),
            "not found: " + root_ + "org.example/lib/scala_a/../b/1.1/ivys/ivy.xml");
  // The first ".." is glued to the prefix and makes an ordinary folder name, "scala_..". The path
  // is then three folders deep, and the four remaining ".." segments lead one level above the
  // repository.
  EXPECT_EQ(
      testing::errorOf(
          run(repository_->find0(dependencies[4].second.module(), Version("1.1"), fetch_))),
      "Path outside the repository: org.example/lib/scala_../../../../../secret/1.1/ivys/ivy.xml");

  // A publication naming a path outside is left out of the artifacts.
  const core::Dependency onApp = core::Dependency::apply(
      app_, version::VersionConstraint::Lazy("1.0"),
      core::VariantSelector::ConfigurationBased(core::Configuration("default")),
      core::ExclusionSet{}, core::Publication::empty(), false, true);
  const core::ArtifactSource::Artifacts artifacts =
      app->first->artifacts(onApp, app->second, std::nullopt);
  // The descriptor declares no configurations, so both publications fall under "default", the
  // configuration onApp asks for. Of the two, just "app" is left.
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].second.url(), root_ + "org.example/app/1.0/jars/app.jar");

  expectNothingReadOutside();
  for (const std::string& url : log_->urls())
    EXPECT_EQ(url.find("secret"), std::string::npos) << url;
}

TEST_P(IvyTree, AListingEntryThatClimbsStaysInside) {
  // A folder named ".." cannot exist, but a listing may still name one.
  const auto fetch = [this](const util::Artifact& artifact) {
    // Replaces the answer to listing requests alone; descriptors still go through the real
    // transport and into the log.
    if (artifact.url().ends_with("/.links")) {
      return util::EitherT<std::string, std::string>::point("../\n1.0/\n");
    }
    return fetch_(artifact);
  };
  const auto listing = run(repository_->versions(lib_, fetch));
  ASSERT_TRUE(listing);
  // Both names come through as versions, ".." included, so the loop below really does look up the
  // climbing one.
  ASSERT_EQ(listing->first.available0().size(), 2u);
  // The results are discarded because a lookup may well fail here; what counts is which URLs were
  // requested.
  for (const Version& version : listing->first.available0()) {
    (void)run(repository_->find0(lib_, version, fetch));
  }
  expectNothingReadOutside();
}

INSTANTIATE_TEST_SUITE_P(Transports, IvyTree, ::testing::Values(Transport::kFile, Transport::kHttp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           // GoogleTest appends this to the test name, where only letters, digits
                           // and underscores are allowed.
                           return info.param == Transport::kFile ? "File" : "Http";
                         });

}  // namespace
}  // namespace darezeva::ivy
