// Project properties and the substitution of property references ("${name}") in texts,
// property lists, dependencies, dependency management and overrides.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"
#include "platform/text.h"

namespace darezeva::core {

bool Resolution::hasProps(std::string_view text) {
  // The first "${" leaves the most room for a "}" after it. Most values hold no "$": one
  // scan for it says so.
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    const auto* dollar =
        static_cast<const char*>(std::memchr(at, '$', static_cast<std::size_t>(end - at)));
    if (dollar == nullptr) return false;
    if (end - dollar >= 2 && dollar[1] == '{') {
      return std::memchr(dollar + 2, '}', static_cast<std::size_t>(end - dollar - 2)) != nullptr;
    }
    at = dollar + 1;
  }
  return false;
}

namespace {

// substituteProps over any lookup: `find(name)` gives the value of a name, or nothing.
template <class Find>
std::string substituted(std::string_view text, const Find& find, bool trim) {
  std::size_t dollar = text.find('$');
  if (dollar == std::string::npos) return std::string(text);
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
    const std::optional<std::string_view> found = find(reference.substr(2, reference.size() - 3));
    std::string_view value = reference;
    if (found) {
      value = trim ? platform::trim(*found) : *found;
      // A value that would make the text too long is not inserted: the reference stays,
      // so values that double at each level cannot exhaust memory.
      if (out.size() + value.size() > Resolution::kMaxSubstitutedLength) value = reference;
    }
    out += value;
    from = close + 1;
  }
  out.append(text.substr(from));
  return out;
}

// Where a name starts its probe in the tables below: its length and its bytes, mixed a
// word at a time (a name of 8 bytes or more ends with a word that may overlap the one
// before it, so nothing past its end is read). Every byte counts: names that share a
// prefix or an ending, as most property names do, spread like any others.
std::size_t nameHash(std::string_view name) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  const auto mix = [](std::uint64_t h, std::uint64_t word) noexcept {
    h = (h ^ word) * kMul;
    return h ^ (h >> 29);
  };
  const auto load = [](const char* at, std::size_t bytes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, at, bytes);
    return word;
  };
  const char* const data = name.data();
  const std::size_t size = name.size();
  std::uint64_t h = kMul ^ size;
  if (size >= 8) {
    std::size_t at = 0;
    for (; at + 8 < size; at += 8) h = mix(h, load(data + at, 8));
    h = mix(h, load(data + size - 8, 8));
  } else if (size >= 4) {
    h = mix(h, load(data, 4) | (load(data + size - 4, 4) << 32));
  } else if (size > 0) {
    const auto byte = [&](std::size_t at) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(data[at]));
    };
    h = mix(h, byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16));
  }
  h *= 0xBF58476D1CE4E5B9ULL;
  return static_cast<std::size_t>(h ^ (h >> 31));
}

// The open-addressing table of a list's names that hash lookups share: position + 1 of
// the last entry of a name that `take(i)` lets in, 0 for a free slot; at most half full.
// Builds no key and makes no allocation per entry. Returns the number of names.
template <class List, class Take>
std::size_t indexNames(const List& list, const Take& take, std::vector<std::uint32_t>& slots,
                       std::size_t& mask) {
  std::size_t size = 16;
  while (size < 2 * list.size()) size *= 2;
  slots.assign(size, 0);
  mask = size - 1;
  std::size_t names = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!take(i)) continue;
    const std::string_view name = list.name(i);
    for (std::size_t slot = nameHash(name) & mask;; slot = (slot + 1) & mask) {
      std::uint32_t& at = slots[slot];
      // A later value of a name takes the place of the earlier one.
      if (at == 0 || list.name(at - 1) == name) {
        names += at == 0 ? 1 : 0;
        at = static_cast<std::uint32_t>(i + 1);
        break;
      }
    }
  }
  return names;
}

// The position of the entry of `name` in a table made by indexNames, or nothing.
template <class List>
std::optional<std::size_t> indexed(const List& list, const std::vector<std::uint32_t>& slots,
                                   std::size_t mask, std::string_view name) {
  for (std::size_t slot = nameHash(name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t at = slots[slot];
    if (at == 0) return std::nullopt;
    if (list.name(at - 1) == name) return at - 1;
  }
}

// The values of one pass that hold no reference, looked up by name, the last of a repeated
// name winning. A pass of a small project looks up only a few names, so the first lookups
// walk the list backwards; past a few of them the names go into an open-addressing table
// of positions, built once per pass in `slots` (no sort, no allocation per entry).
template <class List>
class PassValues {
 public:
  PassValues(const List& properties, const std::vector<char>& open,
             std::vector<std::uint32_t>& slots)
      : properties_(properties), open_(open), slots_(slots) {}

  std::optional<std::string_view> find(std::string_view name) {
    if (++lookups_ <= kLinearLookups) {
      for (std::size_t i = properties_.size(); i-- > 0;) {
        if (!open_[i] && properties_.name(i) == name) return properties_.value(i);
      }
      return std::nullopt;
    }
    if (!indexed_) {
      indexNames(
          properties_, [this](std::size_t i) { return !open_[i]; }, slots_, mask_);
      indexed_ = true;
    }
    const std::optional<std::size_t> at = indexed(properties_, slots_, mask_, name);
    if (!at) return std::nullopt;
    return properties_.value(*at);
  }

 private:
  static constexpr int kLinearLookups = 8;

  const List& properties_;
  const std::vector<char>& open_;
  std::vector<std::uint32_t>& slots_;
  std::size_t mask_ = 0;
  bool indexed_ = false;
  int lookups_ = 0;
};

// Whether each value of the list holds a reference, and whether any does.
template <class List>
bool openValues(const List& properties, std::vector<char>& open) {
  open.resize(properties.size());
  bool any = false;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    open[i] = Resolution::hasProps(properties.value(i)) ? 1 : 0;
    any = any || open[i] != 0;
  }
  return any;
}

// The passes of substituteCounted on a list of names and values (`size()`, `name(i)`,
// `value(i)`, `set(i, text)`); the number of passes made. `open` tells, for each value,
// whether it holds a reference (openValues); `slots` is the scratch of the passes' name
// tables.
template <class List>
int substituteInPlace(List& properties, std::vector<char> open, std::vector<std::uint32_t>& slots) {
  for (int pass = 1;; ++pass) {
    // A pass changes only values that hold a reference; none left, none would change.
    // A value without one is never replaced, so it stays without one: only the values
    // open as the last pass started are read again.
    bool any = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (open[i] == 0) continue;
      if (pass > 1) open[i] = Resolution::hasProps(properties.value(i)) ? 1 : 0;
      any = any || open[i] != 0;
    }
    if (!any) return pass;
    // The values without a reference stay in place during the pass: only values holding
    // a reference are replaced, so what the lookups point at does not move.
    PassValues<List> values(properties, open, slots);
    const auto find = [&values](std::string_view name) { return values.find(name); };
    bool changed = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (open[i] == 0) continue;
      std::string next = substituted(properties.value(i), find, false);
      if (next != properties.value(i)) {
        changed = true;
        properties.set(i, std::move(next));
      }
    }
    if (!changed || pass == Resolution::kMaxSubstitutionPasses) return pass;
  }
}

// A property list as substituteInPlace reads and changes it.
class ListOfPairs {
 public:
  explicit ListOfPairs(Resolution::PropertyList& list) : list_(list) {}
  std::size_t size() const noexcept { return list_.size(); }
  std::string_view name(std::size_t i) const noexcept { return list_[i].first; }
  std::string_view value(std::size_t i) const noexcept { return list_[i].second; }
  void set(std::size_t i, std::string text) { list_[i].second = std::move(text); }

 private:
  Resolution::PropertyList& list_;
};

int substituteInPlace(Resolution::PropertyList& properties) {
  ListOfPairs list(properties);
  std::vector<char> open;
  openValues(list, open);
  std::vector<std::uint32_t> slots;
  return substituteInPlace(list, std::move(open), slots);
}

}  // namespace

namespace {

std::optional<std::string_view> valueIn(const Resolution::PropertyMap& properties,
                                        std::string_view name) {
  const auto found = properties.find(name);
  if (found == properties.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string_view> valueIn(const Resolution::PropertyValues& properties,
                                        std::string_view name) {
  return properties.find(name);
}

// substituteProps over a map or over final values.
template <class Properties>
std::string substitutedWith(const std::string& text, const Properties& properties, bool trim) {
  return substituted(
      text, [&properties](std::string_view name) { return valueIn(properties, name); }, trim);
}

}  // namespace

std::string Resolution::substituteProps(const std::string& text, const PropertyMap& properties,
                                        bool trim) {
  return substitutedWith(text, properties, trim);
}

std::string Resolution::substituteProps(const std::string& text, const PropertyValues& properties,
                                        bool trim) {
  return substitutedWith(text, properties, trim);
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

// Hands each built-in property of `project` to `add(name, value)`: its coordinates under
// their three prefixes, its packaging, and its parent's coordinates when it has one. The
// names are literals and the values the project's own texts.
template <class Add>
void forEachStaticProperty(const Project& project, const Add& add) {
  static constexpr std::string_view kOwn[3][3] = {
      {"pom.groupId", "pom.artifactId", "pom.version"},
      {"groupId", "artifactId", "version"},
      {"project.groupId", "project.artifactId", "project.version"}};
  static constexpr std::string_view kParent[2][3] = {
      {"project.parent.groupId", "project.parent.artifactId", "project.parent.version"},
      {"parent.groupId", "parent.artifactId", "parent.version"}};
  const std::string& organization = project.module().organization().value();
  const std::string& name = project.module().name().value();
  const std::string& version = project.actualVersion0().repr();
  for (const auto& names : kOwn) {
    add(names[0], organization);
    add(names[1], name);
    add(names[2], version);
  }
  add("project.packaging",
      project.packagingOpt() ? project.packagingOpt()->value() : Type::jar().value());
  if (const auto& parent = project.parent0()) {
    for (const auto& names : kParent) {
      add(names[0], parent->first.organization().value());
      add(names[1], parent->first.name().value());
      add(names[2], parent->second.repr());
    }
  }
}

// Appends the built-in properties of `project` to `out`.
void appendStaticProperties(const Project& project, Resolution::PropertyList& out) {
  out.reserve(out.size() + (project.parent0() ? 16 : 10));
  forEachStaticProperty(project, [&out](std::string_view name, const std::string& value) {
    out.emplace_back(std::string(name), value);
  });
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

namespace {

// Whether `list` begins with every pair of `prefix`, in order.
bool startsWith(const Resolution::PropertyList& list, const Resolution::PropertyList& prefix) {
  return prefix.size() <= list.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
}

// How many of the first pairs of each list the joined lists can do without. A pair
// followed somewhere later by an equal pair (same name, same value) never counts: both
// hold the same text after every pass, so a lookup that would find the earlier one finds
// the later one first, and the later one is there when the map is made. A completed
// project's properties begin with its parent's, so an ancestor's list is the start of the
// list after it, or of the last, or the list after it starts it: such pairs go.
std::vector<std::size_t> redundantHeads(std::span<const Resolution::PropertyList* const> lists) {
  std::vector<std::size_t> heads(lists.size(), 0);
  if (lists.size() < 2) return heads;
  const Resolution::PropertyList& last = *lists.back();
  for (std::size_t i = 0; i + 1 < lists.size(); ++i) {
    const Resolution::PropertyList& list = *lists[i];
    const Resolution::PropertyList& next = *lists[i + 1];
    if (list.empty()) continue;
    if (startsWith(next, list) || startsWith(last, list)) {
      heads[i] = list.size();
    } else if (startsWith(list, next)) {
      heads[i] = next.size();
    }
  }
  return heads;
}

}  // namespace

Resolution::PropertyValues Resolution::PropertyValues::of(
    std::span<const PropertyList* const> lists, const Project& project) {
  PropertyValues out{Made{}};
  const std::vector<std::size_t> heads = redundantHeads(lists);
  std::size_t count = project.parent0() ? 16 : 10;
  for (std::size_t i = 0; i < lists.size(); ++i) count += lists[i]->size() - heads[i];
  out.entries_.reserve(count);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const PropertyList& list = *lists[i];
    for (std::size_t at = heads[i]; at < list.size(); ++at) {
      out.entries_.push_back({list[at].first, list[at].second});
    }
  }
  forEachStaticProperty(project, [&out](std::string_view name, const std::string& value) {
    out.entries_.push_back({name, value});
  });

  // The entries as substituteInPlace reads and changes them: a changed value goes to a
  // text of its own, the one place of its entry in every later pass.
  class Substituted {
   public:
    explicit Substituted(PropertyValues& values) : values_(values) {}
    std::size_t size() const noexcept { return values_.entries_.size(); }
    std::string_view name(std::size_t i) const noexcept { return values_.entries_[i].name; }
    std::string_view value(std::size_t i) const noexcept { return values_.valueAt(i); }
    void set(std::size_t i, std::string text) {
      Entry& entry = values_.entries_[i];
      if (entry.substituted == kNotSubstituted) {
        entry.substituted = static_cast<std::uint32_t>(values_.substituted_.size());
        values_.substituted_.push_back(std::move(text));
      } else {
        values_.substituted_[entry.substituted] = std::move(text);
      }
    }

   private:
    PropertyValues& values_;
  };
  Substituted list(out);
  std::vector<char> open;
  openValues(list, open);
  // Only a value that holds a reference as listed is ever replaced.
  out.substituted_.reserve(static_cast<std::size_t>(std::count(open.begin(), open.end(), 1)));
  substituteInPlace(list, std::move(open), out.slots_);
  // Every name, the last entry winning as in propertyMap.
  out.names_ = indexNames(
      list, [](std::size_t) { return true; }, out.slots_, out.mask_);
  return out;
}

std::optional<std::string_view> Resolution::PropertyValues::find(std::string_view name) const {
  // A local view of the entries' names, as the index was made over.
  struct Names {
    const PropertyValues& values;
    std::string_view name(std::size_t i) const noexcept { return values.entries_[i].name; }
  };
  const std::optional<std::size_t> at = indexed(Names{*this}, slots_, mask_, name);
  if (!at) return std::nullopt;
  return valueAt(*at);
}

namespace {

// Resolution::withProperties and withProperties0 over a map or over final values.
template <class Properties>
Resolution::DependencyEntry entryWith(const Resolution::DependencyEntry& entry,
                                      const Properties& properties) {
  const auto& [variant, dependency] = entry;
  const auto variantConfiguration = variant.asConfiguration();
  const bool variantHasProps =
      variantConfiguration && variantConfiguration->value().find('$') != std::string::npos;
  if (!variantHasProps && !dependency.hasProperties()) return entry;

  const auto substituted = [&](const std::string& text) {
    return substitutedWith(text, properties, false);
  };

  const std::string& versionText = dependency.versionConstraint().asString();
  const Dependency withVersion =
      versionText.find('$') == std::string::npos
          ? dependency
          : dependency.withVersionConstraint(
                version::VersionConstraint::Lazy(substitutedWith(versionText, properties, true)));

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

template <class Properties>
Resolution::DependencyEntries entriesWith(const Resolution::DependencyEntries& entries,
                                          const Properties& properties) {
  Resolution::DependencyEntries out;
  out.reserve(entries.size());
  for (const Resolution::DependencyEntry& entry : entries) {
    out.push_back(entryWith(entry, properties));
  }
  return out;
}

template <class Properties>
DependencyManagement::Entry managedEntryWith(const DependencyManagement::Entry& entry,
                                             const Properties& properties) {
  const TextFunction untrimmed = [&](const std::string& text) {
    return substitutedWith(text, properties, false);
  };
  const TextFunction trimmed = [&](const std::string& text) {
    return substitutedWith(text, properties, true);
  };
  return {entry.first.map(untrimmed), entry.second.mapButVersion(untrimmed).mapVersion(trimmed)};
}

template <class Properties>
std::optional<DependencyManagement::Map> managedMapWith(const DependencyManagement::Map& map,
                                                        const Properties& properties) {
  DependencyManagement::Map::Entries entries;
  bool changed = false;
  for (const auto& [key, values] : map) {
    auto [newKey, newValues] =
        managedEntryWith(DependencyManagement::Entry(key, values), properties);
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

template <class Properties>
Overrides overridesWith(const Overrides& overrides, const Properties& properties) {
  if (!overrides.hasProperties()) return overrides;
  return overrides.mapMap(
      [&](const DependencyManagement::Map& map) { return managedMapWith(map, properties); });
}

}  // namespace

Resolution::DependencyEntry Resolution::withProperties(const DependencyEntry& entry,
                                                       const PropertyMap& properties) {
  return entryWith(entry, properties);
}

Resolution::DependencyEntry Resolution::withProperties(const DependencyEntry& entry,
                                                       const PropertyValues& properties) {
  return entryWith(entry, properties);
}

Resolution::DependencyEntries Resolution::withProperties0(const DependencyEntries& entries,
                                                          const PropertyMap& properties) {
  return entriesWith(entries, properties);
}

Resolution::DependencyEntries Resolution::withProperties0(const DependencyEntries& entries,
                                                          const PropertyValues& properties) {
  return entriesWith(entries, properties);
}

Overrides Resolution::withProperties(const Overrides& overrides, const PropertyMap& properties) {
  return overridesWith(overrides, properties);
}

Overrides Resolution::withProperties(const Overrides& overrides, const PropertyValues& properties) {
  return overridesWith(overrides, properties);
}

std::optional<DependencyManagement::Map> Resolution::withProperties(
    const DependencyManagement::Map& map, const PropertyMap& properties) {
  return managedMapWith(map, properties);
}

std::optional<DependencyManagement::Map> Resolution::withProperties(
    const DependencyManagement::Map& map, const PropertyValues& properties) {
  return managedMapWith(map, properties);
}

DependencyManagement::Entry Resolution::withProperties(const DependencyManagement::Entry& entry,
                                                       const PropertyMap& properties) {
  return managedEntryWith(entry, properties);
}

DependencyManagement::Entry Resolution::withProperties(const DependencyManagement::Entry& entry,
                                                       const PropertyValues& properties) {
  return managedEntryWith(entry, properties);
}

}  // namespace darezeva::core
