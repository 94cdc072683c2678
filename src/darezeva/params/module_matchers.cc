/*
 * Decides whether a module is covered by a pair of matcher sets and hashes and prints that record.
 * The flag includeByDefault picks which one set matches consults, while equality, hash and text
 * take in all three fields, including the set that isn't consulted.
 */
#include "darezeva/params/module_matchers.h"

#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::params {

namespace {

// Each matcher contributes its own hash, and the set hash makes iteration order irrelevant, as set
// equality requires.
std::int32_t matcherSetHash(const rule::ModuleMatcherSet& set) {
  return platform::murmur3::setHash(set, [](const rule::ModuleMatcher& m) { return m.hashCode(); });
}

}  // namespace

ModuleMatchers::ModuleMatchers(rule::ModuleMatcherSet exclude, rule::ModuleMatcherSet include,
                               bool includeByDefault)
    : exclude_(std::move(exclude)),
      include_(std::move(include)),
      includeByDefault_(includeByDefault) {}

ModuleMatchers ModuleMatchers::all() { return ModuleMatchers({}, {}, true); }

// An empty set here matches no module at all, the opposite of all().
ModuleMatchers ModuleMatchers::only(rule::ModuleMatcherSet include) {
  return ModuleMatchers({}, std::move(include), false);
}

bool ModuleMatchers::matches(const core::Module& module) const {
  // With the flag on, include_ is ignored; with it off, exclude_ is. A module in both sets is thus
  // left out in the first case and taken in in the second.
  return includeByDefault_ ? !rule::anyMatches(exclude_, module)
                           : rule::anyMatches(include_, module);
}

std::int32_t ModuleMatchers::hashCode() const {
  return platform::RecordHash("ModuleMatchers")
      .add(matcherSetHash(exclude_))
      .add(matcherSetHash(include_))
      .addBool(includeByDefault_)
      .result();
}

std::string ModuleMatchers::toString() const {
  platform::RecordPrinter printer("ModuleMatchers");
  return std::move(printer.field(platform::printedSequence("Set", exclude_))
                       .field(platform::printedSequence("Set", include_))
                       .field(includeByDefault_))
      .str();
}

std::ostream& operator<<(std::ostream& out, const ModuleMatchers& matchers) {
  return out << matchers.toString();
}

}  // namespace darezeva::params
