// Project properties and the substitution of property references ("${name}") in texts,
// property lists, dependencies, dependency management and overrides.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "platform/text.h"

namespace darezeva::core {

bool Resolution::hasProps(std::string_view text) {
  // The first "${" leaves the most room for a "}" after it.
  const std::size_t open = text.find("${");
  return open != std::string_view::npos && text.find('}', open + 2) != std::string_view::npos;
}

namespace {

// substituteProps over any lookup: `find(name)` gives the value of a name, or null.
template <class Find>
std::string substituted(const std::string& text, const Find& find, bool trim) {
  std::size_t dollar = text.find('$');
  if (dollar == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t from = 0;
  for (; dollar != std::string::npos; dollar = text.find('$', from)) {
    out.append(text, from, dollar - from);
    const std::size_t close = dollar + 1 < text.size() && text[dollar + 1] == '{'
                                  ? text.find('}', dollar + 2)
                                  : std::string::npos;
    if (close == std::string::npos) {
      out += '$';
      from = dollar + 1;
      continue;
    }
    const std::string_view reference(text.data() + dollar, close + 1 - dollar);
    const std::string* found = find(reference.substr(2, reference.size() - 3));
    std::string_view value = reference;
    if (found != nullptr) {
      value = trim ? platform::trim(*found) : std::string_view(*found);
      // A value that would make the text too long is not inserted: the reference stays,
      // so values that double at each level cannot exhaust memory.
      if (out.size() + value.size() > Resolution::kMaxSubstitutedLength) value = reference;
    }
    out += value;
    from = close + 1;
  }
  out.append(text, from);
  return out;
}

// The values of one pass that hold no reference, looked up by name, the last of a repeated
// name winning. A pass of a small project looks up only a few names, so the first lookups
// walk the list backwards; past a few of them the names go into an open-addressing table
// of positions, built once per pass (no sort, no allocation per entry).
class PassValues {
 public:
  PassValues(const Resolution::PropertyList& properties, const std::vector<char>& open)
      : properties_(properties), open_(open) {}

  const std::string* find(std::string_view name) {
    if (++lookups_ <= kLinearLookups) {
      for (std::size_t i = properties_.size(); i-- > 0;) {
        if (!open_[i] && properties_[i].first == name) return &properties_[i].second;
      }
      return nullptr;
    }
    if (slots_.empty()) index();
    for (std::size_t slot = std::hash<std::string_view>{}(name)&mask_;; slot = (slot + 1) & mask_) {
      const std::uint32_t at = slots_[slot];
      if (at == 0) return nullptr;
      if (properties_[at - 1].first == name) return &properties_[at - 1].second;
    }
  }

 private:
  static constexpr int kLinearLookups = 8;

  void index() {
    std::size_t size = 16;
    while (size < 2 * properties_.size()) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < properties_.size(); ++i) {
      if (open_[i]) continue;
      const std::string_view name = properties_[i].first;
      for (std::size_t slot = std::hash<std::string_view>{}(name)&mask_;;
           slot = (slot + 1) & mask_) {
        std::uint32_t& at = slots_[slot];
        // A later value of a name takes the place of the earlier one.
        if (at == 0 || properties_[at - 1].first == name) {
          at = static_cast<std::uint32_t>(i + 1);
          break;
        }
      }
    }
  }

  const Resolution::PropertyList& properties_;
  const std::vector<char>& open_;
  int lookups_ = 0;
  // Position + 1 of the value of a name, 0 for a free slot; at most half full.
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// The passes of substituteCounted on `properties` itself; the number of passes made.
int substituteInPlace(Resolution::PropertyList& properties) {
  // Whether each value holds a reference, as the pass starts.
  std::vector<char> open(properties.size());
  for (int pass = 1;; ++pass) {
    // A pass changes only values that hold a reference; none left, none would change.
    bool any = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      open[i] = Resolution::hasProps(properties[i].second) ? 1 : 0;
      any = any || open[i] != 0;
    }
    if (!any) return pass;
    // The values without a reference stay in place during the pass: only values holding
    // a reference are replaced, so what the lookups point at does not move.
    PassValues values(properties, open);
    const auto find = [&values](std::string_view name) { return values.find(name); };
    bool changed = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (open[i] == 0) continue;
      std::string& value = properties[i].second;
      std::string next = substituted(value, find, false);
      if (next != value) {
        changed = true;
        value = std::move(next);
      }
    }
    if (!changed || pass == Resolution::kMaxSubstitutionPasses) return pass;
  }
}

}  // namespace

std::string Resolution::substituteProps(const std::string& text, const PropertyMap& properties,
                                        bool trim) {
  return substituted(
      text,
      [&properties](std::string_view name) -> const std::string* {
        const auto found = properties.find(name);
        return found == properties.end() ? nullptr : &found->second;
      },
      trim);
}

std::pair<Resolution::PropertyList, int> Resolution::substituteCounted(
    const PropertyList& properties) {
  PropertyList current = properties;
  const int passes = substituteInPlace(current);
  return {std::move(current), passes};
}

Resolution::PropertyList Resolution::substitute(const PropertyList& properties) {
  return substituteCounted(properties).first;
}

namespace {

// Appends the built-in properties of `project` (its coordinates under their three
// prefixes, its packaging, and its parent's coordinates when it has one) to `out`.
void appendStaticProperties(const Project& project, Resolution::PropertyList& out) {
  const std::string& organization = project.module().organization().value();
  const std::string& name = project.module().name().value();
  const std::string& version = project.actualVersion0().repr();
  const auto& parent = project.parent0();
  out.reserve(out.size() + (parent ? 16 : 10));
  for (const char* prefix : {"pom.", "", "project."}) {
    const std::string_view p(prefix);
    out.emplace_back(std::string(p) + "groupId", organization);
    out.emplace_back(std::string(p) + "artifactId", name);
    out.emplace_back(std::string(p) + "version", version);
  }
  out.emplace_back("project.packaging",
                   project.packagingOpt() ? project.packagingOpt()->value() : Type::jar().value());
  if (parent) {
    const std::string& parentOrganization = parent->first.organization().value();
    const std::string& parentName = parent->first.name().value();
    const std::string& parentVersion = parent->second.repr();
    for (const char* prefix : {"project.parent.", "parent."}) {
      const std::string_view p(prefix);
      out.emplace_back(std::string(p) + "groupId", parentOrganization);
      out.emplace_back(std::string(p) + "artifactId", parentName);
      out.emplace_back(std::string(p) + "version", parentVersion);
    }
  }
}

}  // namespace

Resolution::PropertyList Resolution::staticProjectProperties(const Project& project) {
  PropertyList out;
  appendStaticProperties(project, out);
  return out;
}

Resolution::PropertyList Resolution::projectProperties(const Project& project) {
  // The project's own properties, then the built-in ones, in one list made once.
  const PropertyList& own = project.properties();
  PropertyList all;
  all.reserve(own.size() + 16);
  all.insert(all.end(), own.begin(), own.end());
  return finalProperties(project, std::move(all));
}

Project Resolution::withFinalProperties(const Project& project) {
  return project.withProperties(projectProperties(project));
}

Resolution::PropertyList Resolution::finalProperties(const Project& project,
                                                     PropertyList properties) {
  appendStaticProperties(project, properties);
  substituteInPlace(properties);
  return properties;
}

Resolution::PropertyMap Resolution::propertyMap(const PropertyList& properties) {
  PropertyMap map;
  for (const auto& [name, value] : properties) map.insert_or_assign(name, value);
  return map;
}

Resolution::PropertyMap Resolution::propertyMap(PropertyList&& properties) {
  PropertyMap map;
  for (auto& [name, value] : properties) map.insert_or_assign(std::move(name), std::move(value));
  return map;
}

Resolution::DependencyEntry Resolution::withProperties(const DependencyEntry& entry,
                                                       const PropertyMap& properties) {
  const auto& [variant, dependency] = entry;
  const auto variantConfiguration = variant.asConfiguration();
  const bool variantHasProps =
      variantConfiguration && variantConfiguration->value().find('$') != std::string::npos;
  if (!variantHasProps && !dependency.hasProperties()) return entry;

  const auto substituted = [&](const std::string& text) {
    return substituteProps(text, properties, false);
  };

  const std::string& versionText = dependency.versionConstraint().asString();
  const Dependency withVersion =
      versionText.find('$') == std::string::npos
          ? dependency
          : dependency.withVersionConstraint(
                version::VersionConstraint::Lazy(substituteProps(versionText, properties, true)));

  const Module& module = dependency.module();
  const Module substitutedModule =
      Module::apply(Organization(substituted(module.organization().value())),
                    ModuleName(substituted(module.name().value())), module.attributes());
  const Publication& publication = dependency.publication();
  const Attributes attributes(Type(substituted(publication.type().value())),
                              Classifier(substituted(publication.classifier().value())));
  VariantSelector selector = dependency.variantSelector();
  if (const auto* byConfiguration = selector.getIf<VariantSelector::ConfigurationBased>()) {
    selector = VariantSelector::ConfigurationBased(
        Configuration(substituted(byConfiguration->configuration().value())));
  }
  const MinimizedExclusions exclusions = dependency.minimizedExclusions().map(substituted);

  const Dependency rewritten =
      withVersion.copy(substitutedModule, withVersion.versionConstraint(), selector, exclusions,
                       attributes, withVersion.optional(), withVersion.transitive());
  if (variantConfiguration) {
    return {Variant::Configuration(Configuration(substituted(variantConfiguration->value()))),
            rewritten};
  }
  return {variant, rewritten};
}

Resolution::DependencyEntries Resolution::withProperties0(const DependencyEntries& entries,
                                                          const PropertyMap& properties) {
  DependencyEntries out;
  out.reserve(entries.size());
  for (const DependencyEntry& entry : entries) out.push_back(withProperties(entry, properties));
  return out;
}

Overrides Resolution::withProperties(const Overrides& overrides, const PropertyMap& properties) {
  if (!overrides.hasProperties()) return overrides;
  return overrides.mapMap(
      [&](const DependencyManagement::Map& map) { return withProperties(map, properties); });
}

std::optional<DependencyManagement::Map> Resolution::withProperties(
    const DependencyManagement::Map& map, const PropertyMap& properties) {
  DependencyManagement::Map::Entries entries;
  bool changed = false;
  for (const auto& [key, values] : map) {
    auto [newKey, newValues] = withProperties(DependencyManagement::Entry(key, values), properties);
    if (!changed && (!(newKey == key) || !(newValues == values))) changed = true;
    // Two keys that became equal merge, the entry met first completed by the other.
    if (auto found = entries.find(newKey); found != entries.end()) {
      found.value() = found->second.orElse(newValues);
    } else {
      entries.emplace(std::move(newKey), std::move(newValues));
    }
  }
  if (!changed) return std::nullopt;
  return DependencyManagement::Map(std::move(entries));
}

DependencyManagement::Entry Resolution::withProperties(const DependencyManagement::Entry& entry,
                                                       const PropertyMap& properties) {
  const TextFunction untrimmed = [&](const std::string& text) {
    return substituteProps(text, properties, false);
  };
  const TextFunction trimmed = [&](const std::string& text) {
    return substituteProps(text, properties, true);
  };
  return {entry.first.map(untrimmed), entry.second.mapButVersion(untrimmed).mapVersion(trimmed)};
}

}  // namespace darezeva::core
