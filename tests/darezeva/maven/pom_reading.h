// Reading POM texts in tests with either POM reader, as the Maven repository does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "darezeva/core/compatibility/xml_parse_dom.h"
#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "darezeva/core/project.h"
#include "darezeva/maven/pom.h"
#include "darezeva/maven/pom_parser.h"
#include "darezeva/util/either.h"

namespace darezeva::maven::testing {

// The streaming reader's project or error text; whatever the read raises passes through.
inline util::Either<std::string, core::Project> readStreaming(std::string_view text) {
  PomParser parser;
  core::compatibility::xmlParseSax(text, parser);
  return parser.state().project();
}

// The tree reader's project or error text, the root checked as the repository checks it.
inline util::Either<std::string, core::Project> readTree(std::string_view text) {
  auto root = core::compatibility::xmlParseDom(text);
  if (!root) return std::unexpected(std::move(root).error());
  if ((*root)->label() != "project") {
    return std::unexpected(std::string("Project definition not found"));
  }
  return Pom::project(**root);
}

// That the streaming reader's state of `text`, given up, yields what the kept state yields:
// an equal project (printed alike) or the same error text.
inline void expectAGivenUpStateReadsAsTheKeptOne(std::string_view text) {
  PomParser parser;
  core::compatibility::xmlParseSax(text, parser);
  const auto kept = parser.state().project();
  const auto givenUp = std::move(parser.state()).project();
  ASSERT_EQ(kept.has_value(), givenUp.has_value());
  if (kept) {
    EXPECT_EQ(*kept, *givenUp);
    EXPECT_EQ(kept->toString(), givenUp->toString());
  } else {
    EXPECT_EQ(kept.error(), givenUp.error());
  }
}

// A project element with the coordinates g:a:1 followed by `body`.
inline std::string withCoordinates(std::string_view body) {
  return "<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>" +
         std::string(body) + "</project>";
}

// The project, or a test failure naming the error text.
inline core::Project projectOf(const util::Either<std::string, core::Project>& read) {
  if (!read) {
    ADD_FAILURE() << "no project: " << read.error();
    throw std::runtime_error(read.error());
  }
  return *read;
}

}  // namespace darezeva::maven::testing
