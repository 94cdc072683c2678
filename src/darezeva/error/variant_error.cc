/*
 * Formats the messages of failed variant selections. The two errors that list candidates share one
 * path: an intro line is written, then a block for each variant with its attributes sorted, so the
 * text does not depend on the order in which attributes arrive. The order of the variants
 * themselves is kept as given. Each constructor passes its case along with the finished text, and
 * the type name is later looked up from that case.
 */
#include "darezeva/error/variant_error.h"

#include <algorithm>

#include "platform/utf16.h"

namespace darezeva::error {
namespace {

using Attribute = std::pair<std::string, std::string>;

// The name decides and the value breaks ties, so repeated names still come out in a fixed order.
// Equal pairs give false, as the sort requires of its comparison.
bool attributeBefore(const Attribute& a, const Attribute& b) noexcept {
  const int byName = platform::compareUtf16(a.first, b.first);
  if (byName != 0) return byName < 0;
  return platform::compareUtf16(a.second, b.second) < 0;
}

// Takes the group by value so that it can sort it without touching the caller's variants. An empty
// group adds nothing.
void appendLines(std::string& out, std::vector<Attribute> group) {
  std::stable_sort(group.begin(), group.end(), attributeBefore);
  for (const auto& [name, value] : group) {
    out += "  ";
    out += name;
    out += ": ";
    out += value;
    out += '\n';
  }
}

// The variant blocks, joined by "\n".
std::string blocks(const VariantError::Variants& variants) {
  std::string out;
  bool first = true;
  for (const VariantError::VariantDescription& variant : variants) {
    if (!first) out += '\n';
    first = false;
    std::vector<Attribute> plain;
    std::vector<Attribute> dollar;
    // Splitting before sorting keeps the "$" names last whatever the comparison would say. For a
    // variant v with b=2, $x=1 and a=3, the block is "v: {\n  a: 3\n  b: 2\n  $x: 1\n}". An empty
    // name counts as plain.
    for (const Attribute& a : variant.attributes) {
      (a.first.starts_with('$') ? dollar : plain).push_back(a);
    }
    out += variant.name;
    out += ": {\n";
    appendLines(out, std::move(plain));
    appendLines(out, std::move(dollar));
    // No newline follows the brace, since the separator is written before each later block. A
    // variant without attributes gives "v: {\n}".
    out += '}';
  }
  return out;
}

// "<intro> <module>:<version> for <attributes><tail>\n<blocks>".
std::string listingMessage(std::string_view intro, std::string_view moduleRepr,
                           const version::Version& version, std::string_view attributesRepr,
                           std::string_view tail, const VariantError::Variants& variants) {
  std::string out(intro);
  out += moduleRepr;
  out += ':';
  out += version.repr();
  out += " for ";
  out += attributesRepr;
  out += tail;
  out += '\n';
  // With no variants this adds nothing, and the message ends with the newline above.
  out += blocks(variants);
  return out;
}

}  // namespace

// Chosen from the stored case instead of being overridden in each subclass, so an error copied as
// a plain VariantError still reports its full name. A new Kind needs its own entry here.
std::string_view VariantError::typeName() const noexcept {
  switch (kind_) {
    case Kind::kNoVariantFound:
      return "darezeva.error.VariantError.NoVariantFound";
    case Kind::kFoundTooManyVariants:
      return "darezeva.error.VariantError.FoundTooManyVariants";
    case Kind::kCannotFindEquivalentVariants:
      return "darezeva.error.VariantError.CannotFindEquivalentVariants";
  }
  // Reached only if kind_ holds none of the listed values.
  return "darezeva.error.VariantError";
}

VariantError::NoVariantFound::NoVariantFound(std::string_view moduleRepr,
                                             const version::Version& version,
                                             std::string_view attributesRepr,
                                             const Variants& variants)
    : VariantError(Kind::kNoVariantFound,
                   listingMessage("No variant found in ", moduleRepr, version, attributesRepr,
                                  " among:", variants)) {}

VariantError::FoundTooManyVariants::FoundTooManyVariants(std::string_view moduleRepr,
                                                         const version::Version& version,
                                                         std::string_view attributesRepr,
                                                         const Variants& variants)
    : VariantError(Kind::kFoundTooManyVariants,
                   listingMessage("Found too many variants in ", moduleRepr, version,
                                  attributesRepr, ":", variants)) {}

// Takes a constraint where the other two cases take a version, and lists no variants, so it builds
// its text directly.
VariantError::CannotFindEquivalentVariants::CannotFindEquivalentVariants(
    std::string_view moduleRepr, const version::VersionConstraint& versionConstraint,
    std::string_view configuration)
    : VariantError(Kind::kCannotFindEquivalentVariants,
                   "Cannot find equivalent variants for configuration " +
                       std::string(configuration) + " of " + std::string(moduleRepr) + ":" +
                       versionConstraint.asString()) {}

}  // namespace darezeva::error
