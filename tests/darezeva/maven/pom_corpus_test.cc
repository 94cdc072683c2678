// Both POM readers over Debian's repository of real POM files: every POM reads to a
// project or an error text, damaged copies never crash either reader, and the two readers
// differ only where their documentation says they do.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/validation.h"
#include "darezeva/maven/maven_repository.h"
#include "darezeva/maven/pom.h"
#include "platform/text.h"
#include "platform/text_file.h"
#include "tests/darezeva/maven/maven_repo.h"
#include "tests/darezeva/maven/pom_reading.h"

namespace darezeva::maven {
namespace {

namespace fs = std::filesystem;
using Read = util::Either<std::string, core::Project>;

// The streaming read, with the failures it may raise turned into texts; any other
// exception escapes and fails the test.
Read readStreamingCaught(const std::string& text) {
  try {
    return testing::readStreaming(text);
  } catch (const core::compatibility::XmlParseError& e) {
    return std::unexpected("parse: " + e.toString());
  } catch (const PomParser::MissingValueError& e) {
    return std::unexpected(std::string("missing: ") + e.what());
  } catch (const core::AssertionError& e) {
    return std::unexpected(std::string("invalid: ") + e.what());
  }
}

std::string trimmed(std::string_view text) { return std::string(platform::trim(text)); }

std::optional<std::string> trimmedOpt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return trimmed(*text);
}

// The differences the readers document, taken out of a project: texts the tree reader
// keeps untrimmed (scope, type, classifier, description, url, packaging, licence, source
// control and profile texts) and the property values it trims are trimmed; an empty
// packaging is none; the developers (read only by the tree reader), the licences'
// distribution and comments (read only by the streaming one), licences without a name
// (dropped by the tree reader) and a source control without any value (none for the tree
// reader) are left out. Modules, versions, constraints, parents, flags and the order of
// every list are kept as read.
core::Dependency documented(const core::Dependency& dependency) {
  const core::Publication& p = dependency.publication();
  return dependency.withPublication(
      core::Publication::apply(p.name(), core::Type(trimmed(p.type().value())), p.ext(),
                               core::Classifier(trimmed(p.classifier().value()))));
}

core::Project::DependencyEntries documented(const core::Project::DependencyEntries& entries) {
  core::Project::DependencyEntries out;
  for (const auto& [variant, dependency] : entries) {
    const auto configuration = variant.asConfiguration();
    out.emplace_back(configuration ? core::Variant(core::Variant::Configuration(
                                         core::Configuration(trimmed(configuration->value()))))
                                   : variant,
                     documented(dependency));
  }
  return out;
}

core::Profile::Dependencies documented(const core::Profile::Dependencies& entries) {
  core::Profile::Dependencies out;
  for (const auto& [configuration, dependency] : entries) {
    out.emplace_back(core::Configuration(trimmed(configuration.value())), documented(dependency));
  }
  return out;
}

core::Profile documented(const core::Profile& profile) {
  const core::Activation& a = profile.activation();
  std::vector<core::Activation::PropertyCondition> conditions;
  for (const auto& [name, value] : a.properties())
    conditions.emplace_back(trimmed(name), trimmedOpt(value));
  std::set<std::string> families;
  for (const std::string& family : a.os().families()) families.insert(trimmed(family));
  core::Profile::Properties properties;
  for (const auto& [name, value] : profile.properties()) properties.emplace(name, trimmed(value));
  return core::Profile(trimmed(profile.id()), profile.activeByDefault(),
                       core::Activation(std::move(conditions),
                                        core::Activation::Os(trimmedOpt(a.os().arch()), families,
                                                             trimmedOpt(a.os().name()),
                                                             trimmedOpt(a.os().version())),
                                        a.jdk()),
                       documented(profile.dependencies()),
                       documented(profile.dependencyManagement()), std::move(properties));
}

core::Project documented(const core::Project& project) {
  const core::Info& info = project.info();
  std::vector<core::Info::License> licenses;
  for (const core::Info::License& l : info.licenseInfo()) {
    if (!trimmed(l.name()).empty()) {
      licenses.emplace_back(trimmed(l.name()), trimmedOpt(l.url()), std::nullopt, std::nullopt);
    }
  }
  std::optional<core::Info::Scm> scm;
  if (const auto& s = info.scm(); s && (s->url() || s->connection() || s->developerConnection())) {
    scm.emplace(trimmedOpt(s->url()), trimmedOpt(s->connection()),
                trimmedOpt(s->developerConnection()));
  }
  core::Project::Properties properties;
  for (const auto& [name, value] : project.properties())
    properties.emplace_back(name, trimmed(value));
  core::Project::Profiles profiles;
  for (const core::Profile& profile : project.profiles()) profiles.push_back(documented(profile));
  std::optional<core::Type> packaging;
  if (project.packagingOpt() && !trimmed(project.packagingOpt()->value()).empty()) {
    packaging = core::Type(trimmed(project.packagingOpt()->value()));
  }
  return core::Project::apply(
      project.module(), project.version0(), documented(project.dependencies0()),
      project.configurations(), project.parent0(), documented(project.dependencyManagement0()),
      std::move(properties), std::move(profiles), project.versions(), project.snapshotVersioning(),
      std::move(packaging), project.relocated(), project.actualVersionOpt0(),
      project.publications0(),
      core::Info(trimmed(info.description()), trimmed(info.homePage()), {}, info.publication(),
                 std::move(scm), std::move(licenses)),
      project.overrides(), project.variants(), project.variantPublications());
}

class PomCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(testing::kMavenRepository)) {
      GTEST_SKIP() << testing::kMavenRepository << " is absent";
    }
    files_ = testing::mavenRepositoryFiles(
        [](const std::string& name) { return name.ends_with(".pom"); });
    if (files_.empty()) GTEST_SKIP() << "no POM file under " << testing::kMavenRepository;
  }
  std::vector<fs::path> files_;
};

TEST_F(PomCorpus, BothReadersAgreeUpToTheDocumentedDifferences) {
  int projects = 0;
  int identical = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string text = platform::readFileBytes(file);
    const Read streaming = readStreamingCaught(text);
    const Read tree = testing::readTree(text);
    ASSERT_EQ(streaming.has_value(), tree.has_value())
        << (streaming ? "tree: " + tree.error() : "streaming: " + streaming.error());
    if (!streaming) continue;
    ++projects;
    identical += *streaming == *tree ? 1 : 0;
    EXPECT_EQ(documented(*streaming), documented(*tree))
        << "streaming: " << *streaming << "\ntree: " << *tree;
  }
  // Debian's POMs are all readable, and the documented differences do occur in them.
  EXPECT_EQ(projects, static_cast<int>(files_.size()));
  EXPECT_LT(identical, projects);
  RecordProperty("poms", projects);
  RecordProperty("identical", identical);
}

// The repository takes the project from a state it gives up, which moves the lists
// instead of copying them: over every real POM both forms give one project or one error.
TEST_F(PomCorpus, TheProjectOfAGivenUpStateIsTheKeptStatesProject) {
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    testing::expectAGivenUpStateReadsAsTheKeptOne(platform::readFileBytes(file));
  }
}

// The repository's project of a POM: the streaming reader's, its configurations replaced
// by the default ones and its optional dependencies copied under "optional".
TEST_F(PomCorpus, TheRepositoryConfiguresEveryProjectAsTheOptionalCopyDoes) {
  int optionalCopies = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string text = platform::readFileBytes(file);
    const Read read = readStreamingCaught(text);
    const Read repository = MavenRepositoryInternal::parsePom(text);
    ASSERT_TRUE(read && repository);
    const core::Project expected = Pom::addOptionalDependenciesInConfig(
        read->withConfigurations(MavenRepositoryInternal::defaultConfigurations()),
        {core::Configuration::default_(), core::Configuration::empty()},
        core::Configuration::optional());
    EXPECT_EQ(*repository, expected);
    EXPECT_EQ(repository->toString(), expected.toString());
    optionalCopies += repository->dependencies0().size() > read->dependencies0().size() ? 1 : 0;
  }
  // Both kinds occur: POMs with optional dependencies and POMs without.
  EXPECT_GT(optionalCopies, 0);
  EXPECT_LT(optionalCopies, static_cast<int>(files_.size()));
}

// Reads a damaged text with both readers: each gives a project, an error text or (the
// streaming one) one of its typed failures; a crash or another exception fails.
void readDamaged(const std::string& text) {
  ::testing::internal::CaptureStderr();  // the streaming parse reports its fatal errors
  const Read streaming = readStreamingCaught(text);
  (void)::testing::internal::GetCapturedStderr();
  const Read tree = testing::readTree(text);
  // A failure always says something.
  if (!streaming) {
    EXPECT_FALSE(streaming.error().empty());
  }
  if (!tree) {
    EXPECT_FALSE(tree.error().empty());
  }
}

TEST_F(PomCorpus, TruncatedAndCorruptedCopiesNeverCrash) {
  std::mt19937 random(20240229);
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string text = platform::readFileBytes(file);
    // Markup dropped in where it does the most harm: inside a coordinate, a dependency
    // without coordinates, an unbalanced tag, a slash in a value.
    testing::forEachDamagedCopy(
        text, random,
        {"<", "&", "</dependency>", "<dependency/>", "<groupId>a/b</groupId>",
         "<version>\\</version>", "<property/>", "\xC3", "\0"},
        readDamaged);
  }
}

}  // namespace
}  // namespace darezeva::maven
