// The XML layer over Debian's repository of real POM and metadata files
// (/usr/share/maven-repo, from the libmaven3-core-java package): both parses read every
// file alike, the metadata readers answer every root, and damaged copies never crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/compatibility/xml_parse_error.h"
#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "darezeva/maven/pom.h"
#include "platform/text_file.h"
#include "tests/darezeva/maven/maven_repo.h"

namespace darezeva::maven {
namespace {

namespace fs = std::filesystem;
using core::compatibility::XmlParseError;
using util::Xml;

using testing::kMavenRepository;

std::vector<fs::path> corpusFiles() {
  return testing::mavenRepositoryFiles([](const std::string& name) {
    return name.ends_with(".pom") || (name.starts_with("maven-metadata") && name.ends_with(".xml"));
  });
}

// The element names (as written) and all character data, as the event parse delivers
// them; also checks that the events nest.
class Flattened final : public util::SaxHandler {
 public:
  void startElement(std::string_view name) override {
    open_.emplace_back(name);
    names.emplace_back(name);
  }
  void characters(std::string_view text) override { this->text += text; }
  void endElement(std::string_view name) override {
    ASSERT_FALSE(open_.empty());
    EXPECT_EQ(open_.back(), name);
    open_.pop_back();
  }
  bool balanced() const { return open_.empty(); }

  std::vector<std::string> names;
  std::string text;

 private:
  std::vector<std::string> open_;
};

// The element labels of a tree in document order.
void elementLabels(const Xml::NodePtr& root, std::vector<std::string>& out) {
  std::vector<Xml::NodePtr> stack{root};
  while (!stack.empty()) {
    const Xml::NodePtr node = std::move(stack.back());
    stack.pop_back();
    out.push_back(node->label());
    auto children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if ((*it)->isElement()) stack.push_back(*it);
    }
  }
}

bool isMetadataError(const std::string& error) {
  return error == "Organization not found" || error == "Name not found" ||
         error == "Versioning info not found in metadata" ||
         error.find(" contains invalid '") != std::string::npos;
}

// Both metadata readers answer a root with a value or one of their own error texts.
void expectMetadataAnswers(const Xml::Node& root) {
  const auto versions = Pom::versions(root);
  EXPECT_TRUE(versions || isMetadataError(versions.error())) << versions.error();
  const auto snapshot = Pom::snapshotVersioning(root);
  EXPECT_TRUE(snapshot || isMetadataError(snapshot.error())) << snapshot.error();
}

// Both parses and both metadata readers on a text that may be damaged: each either
// succeeds or reports a parse failure; anything else (a crash, another exception) fails.
void readDamaged(const std::string& text) {
  Flattened events;
  ::testing::internal::CaptureStderr();
  try {
    core::compatibility::xmlParseSax(text, events);
  } catch (const XmlParseError&) {
  }
  (void)::testing::internal::GetCapturedStderr();
  const auto root = core::compatibility::xmlParseDom(text);
  if (root) expectMetadataAnswers(**root);
}

class MavenRepoCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kMavenRepository)) GTEST_SKIP() << kMavenRepository << " is absent";
    files_ = corpusFiles();
    if (files_.empty()) GTEST_SKIP() << "no POM or metadata file under " << kMavenRepository;
  }
  std::vector<fs::path> files_;
};

TEST_F(MavenRepoCorpus, BothParsesReadEveryFileAlike) {
  int poms = 0;
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string text = platform::readFileBytes(file);
    Flattened events;
    ASSERT_NO_THROW(core::compatibility::xmlParseSax(text, events));
    EXPECT_TRUE(events.balanced());

    const auto root = core::compatibility::xmlParseDom(text);
    ASSERT_TRUE(root.has_value()) << root.error();
    std::vector<std::string> labels;
    elementLabels(*root, labels);
    // The differences are the documented ones: the tree drops prefixes.
    std::vector<std::string> unprefixed;
    for (const std::string& name : events.names) {
      const auto colon = name.find(':');
      unprefixed.push_back(colon == std::string::npos ? name : name.substr(colon + 1));
    }
    EXPECT_EQ(labels, unprefixed);
    EXPECT_EQ((*root)->textContent(), events.text);

    const bool metadata = file.filename().string().starts_with("maven-metadata");
    EXPECT_EQ((*root)->label(), metadata ? "metadata" : "project");
    poms += metadata ? 0 : 1;
    expectMetadataAnswers(**root);
    if (metadata) {
      EXPECT_TRUE(Pom::versions(**root) || Pom::snapshotVersioning(**root));
    }
  }
  RecordProperty("poms", poms);
  RecordProperty("files", static_cast<int>(files_.size()));
}

TEST_F(MavenRepoCorpus, TruncatedAndCorruptedCopiesNeverCrash) {
  std::mt19937 random(20240131);
  for (const fs::path& file : files_) {
    SCOPED_TRACE(file.string());
    const std::string text = platform::readFileBytes(file);
    // Markup characters dropped in where they do the most harm.
    testing::forEachDamagedCopy(text, random, {"<", "&", "]]>", "<!DOCTYPE x>", "\xC3", "\0"},
                                readDamaged);
  }
}

}  // namespace
}  // namespace darezeva::maven
