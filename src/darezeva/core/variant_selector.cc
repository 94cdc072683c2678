/*
 * Builds, compares and translates the two kinds of variant selector. The Rep of an attribute
 * selector comes from normalised, which merges duplicate names, sorts an index by name and stores
 * the hash; matcher, repr and equality rely on that index. The combining operations concatenate
 * entries and leave it to normalised to let the later one win. Each kind keeps one shared Rep for
 * its empty selector. equivalentConfiguration and equivalentAttributesSelector translate between
 * the kinds, and VariantSelector dispatches to the case it holds.
 */
#include "darezeva/core/variant_selector.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <numeric>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/utf16.h"

namespace darezeva::core {

using AttributesBased = VariantSelector::AttributesBased;
using ConfigurationBased = VariantSelector::ConfigurationBased;
using Matchers = VariantSelector::Matchers;

struct AttributesBased::Rep {
  // Unique names, in the order they were first given.
  Matchers entries;
  // Positions in `entries`, by name (UTF-16 order, bytes breaking ties between texts
  // that only malformed UTF-8 makes equal), for lookups, equality and repr.
  std::vector<std::uint32_t> byName;
  std::int32_t hash = 0;
};

struct ConfigurationBased::Rep {
  Configuration configuration;
  std::int32_t hash;
};

namespace {

constexpr std::string_view kCategory = "org.gradle.category";
constexpr std::string_view kUsage = "org.gradle.usage";

int compareNames(std::string_view a, std::string_view b) noexcept {
  // Zero must mean byte-equal names. normalised finds duplicates only among neighbours in this
  // order, and matcher searches by it; without the byte tie-break, different malformed names could
  // stand between two equal ones.
  const int c = platform::compareUtf16(a, b);
  if (c != 0) return c;
  return a.compare(b);
}

// Equals of one of `values`, EndsWith of `suffix`, or the singleton `named`.
bool isUsage(const VariantMatcher& usage, std::initializer_list<std::string_view> values,
             std::string_view suffix, const VariantMatcher& named) {
  if (const auto* equals = usage.getIf<VariantMatcher::Equals>()) {
    return std::find(values.begin(), values.end(), equals->value()) != values.end();
  }
  if (const auto* endsWith = usage.getIf<VariantMatcher::EndsWith>()) {
    return endsWith->suffix() == suffix;
  }
  // AnyOf and MinimumVersion reach this line too and compare unequal to `named`, which the callers
  // pass as Api or Runtime, so they translate to no configuration.
  return usage == named;
}

// The order is what gives `second` precedence: normalised keeps the last matcher given for a name.
Matchers concatenated(const Matchers& first, const Matchers& second) {
  Matchers all;
  all.reserve(first.size() + second.size());
  all.insert(all.end(), first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

}  // namespace

// --- AttributesBased

std::shared_ptr<const AttributesBased::Rep> AttributesBased::normalised(Matchers given) {
  // For b=1, a=2, b=3 the sorted order is 1, 0, 2. The group of a has head and winner 1; that of b
  // has head 0 and winner 2. The entries become b=3, a=2, and byName becomes 1, 0.
  const std::size_t n = given.size();
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Stable, so that among equal names the first given comes first and the last given last.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compareNames(given[a].first, given[b].first) < 0;
  });

  constexpr std::uint32_t kDropped = UINT32_MAX;
  // For the first entry of each name: the entry whose matcher it ends with.
  std::vector<std::uint32_t> winner(n, kDropped);
  std::vector<std::uint32_t> groupHeads;
  for (std::size_t g = 0; g < n;) {
    std::size_t e = g + 1;
    while (e < n && given[order[e]].first == given[order[g]].first) ++e;
    winner[order[g]] = order[e - 1];
    groupHeads.push_back(order[g]);
    g = e;
  }

  auto rep = std::make_shared<Rep>();
  rep->entries.reserve(groupHeads.size());
  std::vector<std::uint32_t> position(n);
  // Walks the given order, not the sorted one, so a name keeps the place where it first appeared.
  for (std::size_t i = 0; i < n; ++i) {
    if (winner[i] == kDropped) continue;
    position[i] = static_cast<std::uint32_t>(rep->entries.size());
    // The winner's matcher is copied before any name is moved out of `given`.
    VariantMatcher matcher = given[winner[i]].second;
    rep->entries.emplace_back(std::move(given[i].first), std::move(matcher));
  }
  rep->byName.reserve(groupHeads.size());
  // The heads were collected in name order, so mapping them to their new positions yields a sorted
  // index without a second sort.
  for (std::uint32_t head : groupHeads) rep->byName.push_back(position[head]);

  // operator== rejects on unequal hashes, so the hash must not depend on the entry order, which
  // equality ignores.
  const std::int32_t mapHash = platform::murmur3::mapHash(
      rep->entries, [](const std::string& name) { return platform::textHash(name); },
      [](const VariantMatcher& m) { return m.hashCode(); });
  rep->hash = platform::RecordHash("AttributesBased").add(mapHash).result();
  return rep;
}

AttributesBased::AttributesBased(Matchers matchers)
    : rep_(matchers.empty() ? empty().rep_ : normalised(std::move(matchers))) {}

// Never destroyed: it may be used from other static destructors.
const AttributesBased& AttributesBased::empty() {
  // Uses the private constructor, since the public one sends an empty list back to empty() and
  // would re-enter this initialisation.
  static const AttributesBased* const value =
      new AttributesBased(std::shared_ptr<const Rep>(normalised({})));
  return *value;
}

const Matchers& AttributesBased::matchers() const noexcept { return rep_->entries; }

const VariantMatcher* AttributesBased::matcher(std::string_view name) const noexcept {
  const auto& byName = rep_->byName;
  const auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                      [&](std::uint32_t i, std::string_view n) {
                                        return compareNames(rep_->entries[i].first, n) < 0;
                                      });
  // lower_bound gives the first name not below the one sought, which may be a different name,
  // hence the comparison.
  if (found == byName.end() || rep_->entries[*found].first != name) return nullptr;
  // Points into the shared Rep, so it lasts only as long as some handle to that Rep.
  return &rep_->entries[*found].second;
}

bool AttributesBased::isEmpty() const noexcept { return rep_->entries.empty(); }

std::string AttributesBased::repr() const {
  std::string out = "{ ";
  bool first = true;
  for (std::uint32_t i : rep_->byName) {
    if (!first) out += ", ";
    first = false;
    out += rep_->entries[i].first;
    out += '=';
    out += rep_->entries[i].second.repr();
  }
  out += " }";
  return out;
}

std::string AttributesBased::toString() const {
  return "AttributesBased(" + platform::printedMap(rep_->entries) + ")";
}

std::int32_t AttributesBased::hashCode() const noexcept { return rep_->hash; }

AttributesBased AttributesBased::withMatchers(Matchers matchers) const {
  // The comparison heeds order: the same entries rearranged make a new selector, equal to this one
  // but printed differently.
  if (matchers == rep_->entries) return *this;
  return AttributesBased(std::move(matchers));
}

AttributesBased AttributesBased::operator+(const AttributesBased& other) const {
  if (isEmpty()) return other;
  if (other.isEmpty()) return *this;
  // {a=1, b=2} + {b=3, c=4} gives a=1, b=3, c=4: b takes the later matcher at its earlier place.
  return AttributesBased(concatenated(matchers(), other.matchers()));
}

AttributesBased AttributesBased::addAttributes(const Matchers& pairs) const {
  if (pairs.empty()) return *this;
  return AttributesBased(concatenated(matchers(), pairs));
}

std::optional<Configuration> AttributesBased::equivalentConfiguration() const {
  // Only category and usage are read; further attributes in the selector have no effect and are
  // lost in the translation.
  const VariantMatcher* category = matcher(kCategory);
  if (category == nullptr) return std::nullopt;
  // A platform needs no usage matcher. The comparison is by value, so an Equals parsed from text
  // counts too, but an AnyOf that contains "platform" does not.
  if (*category == VariantMatcher::equalsPlatform()) return Configuration::import_();
  if (*category != VariantMatcher::equalsLibrary()) return std::nullopt;
  const VariantMatcher* usage = matcher(kUsage);
  if (usage == nullptr) return std::nullopt;
  if (isUsage(*usage, {"api", "java-api", "kotlin-api"}, "-api", VariantMatcher::api())) {
    return Configuration::compile();
  }
  if (isUsage(*usage, {"runtime", "java-runtime", "kotlin-runtime"}, "-runtime",
              VariantMatcher::runtime())) {
    return Configuration::runtime();
  }
  return std::nullopt;
}

bool operator==(const AttributesBased& a, const AttributesBased& b) noexcept {
  if (a.rep_.get() == b.rep_.get()) return true;
  // The size test also bounds the loop: k indexes both byName lists, and equal hashes do not prove
  // equal lengths.
  if (a.rep_->hash != b.rep_->hash || a.rep_->byName.size() != b.rep_->byName.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.rep_->byName.size(); ++k) {
    if (a.rep_->entries[a.rep_->byName[k]] != b.rep_->entries[b.rep_->byName[k]]) return false;
  }
  return true;
}

// --- ConfigurationBased

namespace {

std::int32_t configurationBasedHash(const Configuration& configuration) noexcept {
  return platform::RecordHash("ConfigurationBased").add(configuration.hashCode()).result();
}

}  // namespace

// Never destroyed: it may be used from other static destructors.
const std::shared_ptr<const ConfigurationBased::Rep>& ConfigurationBased::emptyRep() {
  // The heap-held shared_ptr keeps one reference for good, so the count never falls to zero when
  // handles go away.
  static const auto* const rep = new std::shared_ptr<const Rep>(std::make_shared<const Rep>(
      Rep{Configuration::empty(), configurationBasedHash(Configuration::empty())}));
  return *rep;
}

ConfigurationBased::ConfigurationBased() noexcept : rep_(emptyRep()) {}

ConfigurationBased::ConfigurationBased(Configuration configuration)
    : rep_(configuration.value().empty()
               ? emptyRep()
               : std::make_shared<const Rep>(
                     Rep{configuration, configurationBasedHash(configuration)})) {}

const Configuration& ConfigurationBased::configuration() const noexcept {
  return rep_->configuration;
}

std::string ConfigurationBased::toString() const {
  return platform::printRecord("ConfigurationBased", rep_->configuration);
}

std::int32_t ConfigurationBased::hashCode() const noexcept { return rep_->hash; }

std::optional<AttributesBased> ConfigurationBased::equivalentAttributesSelector() const {
  const std::string& text = configuration().value();
  const VariantMatcher* usage = nullptr;
  if (text == "compile" || text == "default(compile)") {
    usage = &VariantMatcher::api();
  } else if (text == "runtime" || text == "default(runtime)" || text == "default") {
    usage = &VariantMatcher::runtime();
  } else {
    return std::nullopt;
  }
  // Going back through equivalentConfiguration gives the short form: "default(compile)" returns as
  // Configuration::compile(), "default" as Configuration::runtime().
  return AttributesBased(
      {{std::string(kCategory), VariantMatcher::equalsLibrary()}, {std::string(kUsage), *usage}});
}

bool operator==(const ConfigurationBased& a, const ConfigurationBased& b) noexcept {
  if (a.rep_.get() == b.rep_.get()) return true;
  return a.rep_->configuration == b.rep_->configuration;
}

// --- VariantSelector

// Never destroyed: it may be used from other static destructors.
const VariantSelector& VariantSelector::emptyConfiguration() {
  // Starts from a ConfigurationBased because VariantSelector's default constructor calls this
  // function.
  static const VariantSelector* const value = new VariantSelector(ConfigurationBased());
  return *value;
}

std::optional<Configuration> VariantSelector::asConfiguration() const {
  return std::visit([](const auto& s) { return s.asConfiguration(); }, data_);
}

// An attribute selector without entries and an empty configuration are both empty here, yet
// compare unequal, being different cases.
bool VariantSelector::isEmpty() const noexcept {
  return std::visit([](const auto& s) { return s.isEmpty(); }, data_);
}

std::string VariantSelector::repr() const {
  return std::visit([](const auto& s) { return s.repr(); }, data_);
}

std::string VariantSelector::toString() const {
  return std::visit([](const auto& s) { return s.toString(); }, data_);
}

std::int32_t VariantSelector::hashCode() const noexcept {
  return std::visit([](const auto& s) { return s.hashCode(); }, data_);
}

bool VariantSelector::isSameInstance(const VariantSelector& other) const noexcept {
  if (const auto* c = getIf<ConfigurationBased>()) {
    const auto* o = other.getIf<ConfigurationBased>();
    return o != nullptr && c->isSameInstance(*o);
  }
  // Past the branch above this selector holds the AttributesBased case, so the pointer from getIf
  // below is not null.
  const auto* o = other.getIf<AttributesBased>();
  return o != nullptr && getIf<AttributesBased>()->isSameInstance(*o);
}

}  // namespace darezeva::core
