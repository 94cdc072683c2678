// The variant operations of a project: choosing an attribute variant for a selector,
// relocated variants, and the configuration each variant stands for.
#include <algorithm>
#include <unordered_set>

#include "darezeva/core/project.h"
#include "platform/utf16.h"

namespace darezeva::core {
namespace {

constexpr std::string_view kCategory = "org.gradle.category";
constexpr std::string_view kRelocated = "$relocated";

// The variants that `keep` accepts, with their attributes, sorted by name.
template <class Keep>
error::VariantError::Variants listing(const Project::Variants& variants, Keep&& keep) {
  error::VariantError::Variants out;
  for (const auto& [variant, attributes] : variants) {
    if (!keep(variant)) continue;
    out.push_back({variant.variantName(), {attributes.begin(), attributes.end()}});
  }
  // Names are ordered by compareUtf16, not by std::string's own `<`. The stable sort leaves
  // variants of equal name in the order `variants` yields them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return platform::compareUtf16(a.name, b.name) < 0;
  });
  return out;
}

}  // namespace

// Keeps the score beside each match so that variantFor can rank them. A selector that matches
// nothing gives an empty vector, which is variantFor's cue to retry or fail.
std::vector<Project::RetainedVariant> Project::retainedVariantsFor(
    const VariantSelector::AttributesBased& selector) const {
  std::vector<RetainedVariant> retained;
  for (const auto& [variant, attributes] : variants()) {
    if (const std::optional<Score> score = selector.matches(attributes)) {
      retained.emplace_back(variant, *score);
    }
  }
  return retained;
}

Project::VariantChoice Project::variantFor(const VariantSelector::AttributesBased& given) const {
  VariantSelector::AttributesBased selector = given;
  std::vector<RetainedVariant> retained = retainedVariantsFor(selector);
  // The retry runs only when nothing matched, so a direct library match wins over a platform one.
  // `selector` is overwritten, so both errors below report the selector last tried, not the one
  // given.
  if (retained.empty() && isModuleBasedBom()) {
    const VariantMatcher* category = selector.matcher(kCategory);
    if (category != nullptr && *category == VariantMatcher::equalsLibrary()) {
      selector =
          selector.addAttributes({{std::string(kCategory), VariantMatcher::equalsPlatform()}});
      retained = retainedVariantsFor(selector);
    }
  }

  if (retained.empty()) {
    return std::unexpected(
        error::VariantError::NoVariantFound(module().repr(), actualVersion0(), selector.repr(),
                                            listing(variants(), [](const auto&) { return true; })));
  }

  // front() is valid because the empty case has returned above.
  Score best = retained.front().second;
  for (const auto& [variant, score] : retained) best = std::max(best, score);
  // Only variants that share the best score compete. If A scores lowest and B and C tie above it,
  // the set holds B and C and the call fails with both listed; without C, B is returned. `chosen`
  // points into `retained`, which must not change from here to the return.
  std::unordered_set<Variant::Attributes> candidates;
  const Variant::Attributes* chosen = nullptr;
  for (const auto& [variant, score] : retained) {
    if (score != best) continue;
    candidates.insert(variant);
    chosen = &variant;
  }
  if (candidates.size() == 1) return *chosen;
  return std::unexpected(error::VariantError::FoundTooManyVariants(
      module().repr(), actualVersion0(), selector.repr(),
      listing(variants(), [&](const Variant::Attributes& v) { return candidates.contains(v); })));
}

// Answers with the dependency the variant points to, taken from firstDeps. An unknown variant, a
// marker other than the exact text "true", and zero or several dependencies all give nullopt, so
// callers can't tell these cases apart.
std::optional<Dependency> Project::isRelocatedVariant(const Variant::Attributes& variant) const {
  const auto found = variants().find(variant);
  if (found == variants().end()) return std::nullopt;
  const auto relocated = found->second.find(std::string(kRelocated));
  if (relocated == found->second.end() || relocated->second != "true") return std::nullopt;
  const DependencyEntries first = firstDeps(Variant(variant));
  if (first.size() != 1) return std::nullopt;
  return first.front().second;
}

// Turns each variant's attributes into matchers, as if a selector had asked for them, and lets
// that selector name the configuration.
Project::EquivalentConfigurations Project::computeEquivalentConfigurations() const {
  EquivalentConfigurations equivalents;
  for (const auto& [variant, attributes] : variants()) {
    VariantSelector::Matchers matchers;
    matchers.reserve(attributes.size());
    for (const auto& [name, value] : attributes) {
      auto entry = VariantMatcher::fromString(name, value);
      // A platform is related to the configuration its library counterpart would have.
      if (entry.first == kCategory && entry.second == VariantMatcher::equalsPlatform()) {
        entry.second = VariantMatcher::equalsLibrary();
      }
      matchers.push_back(std::move(entry));
    }
    // The matchers are moved from here, which is fine as each variant builds its own vector.
    const std::optional<Configuration> configuration =
        VariantSelector::AttributesBased(std::move(matchers)).equivalentConfiguration();
    // A variant without an equivalent has no entry, so a lookup in the result must allow for a
    // miss.
    if (configuration) equivalents.emplace(variant, *configuration);
  }
  return equivalents;
}

}  // namespace darezeva::core
