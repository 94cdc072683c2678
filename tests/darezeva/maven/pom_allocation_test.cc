// The streaming POM reader in a program that counts allocations: what a read builds is
// handed to the project, not copied into it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "darezeva/core/compatibility/xml_parse_sax.h"
#include "darezeva/maven/pom_parser.h"
#include "tests/support/counted_allocation.h"

namespace darezeva::maven {
namespace {

// Allocations of the project of a read of `document`, from the state kept or given up.
long assemblyAllocations(const std::string& document, bool givenUp) {
  PomParser parser;
  core::compatibility::xmlParseSax(document, parser);
  const long before = test_support::allocationCount();
  const auto project = givenUp ? std::move(parser.state()).project() : parser.state().project();
  const long made = test_support::allocationCount() - before;
  EXPECT_TRUE(project.has_value());
  return made;
}

// A document with `count` properties, dependencies and managed dependencies, each text
// too long for a string's own buffer, so that each copy of one allocates.
std::string documentWith(int count) {
  std::string properties;
  std::string dependencies;
  for (int i = 0; i < count; ++i) {
    const std::string name = "a.property.name.longer.than.a.short.string." + std::to_string(i);
    properties += "<" + name + ">a value longer than a short string</" + name + ">";
    dependencies += "<dependency><groupId>g" + std::to_string(i) +
                    "</groupId><artifactId>a</artifactId><version>1</version></dependency>";
  }
  return "<project><groupId>g</groupId><artifactId>a</artifactId><version>1</version>"
         "<description>a description longer than a short string</description><properties>" +
         properties + "</properties><dependencies>" + dependencies +
         "</dependencies><dependencyManagement><dependencies>" + dependencies +
         "</dependencies></dependencyManagement></project>";
}

TEST(PomReadingWithCountedAllocation, AGivenUpStateHandsItsListsToTheProject) {
  constexpr int kCount = 40;
  const long kept = assemblyAllocations(documentWith(kCount), false);
  const long givenUp = assemblyAllocations(documentWith(kCount), true);
  // Copying the properties alone costs two allocations each.
  EXPECT_LE(givenUp + 2 * kCount, kept) << "kept " << kept << ", given up " << givenUp;
  // The given-up form builds the project's own records only, whatever the list sizes.
  EXPECT_EQ(assemblyAllocations(documentWith(4), true), givenUp);
}

}  // namespace
}  // namespace darezeva::maven
