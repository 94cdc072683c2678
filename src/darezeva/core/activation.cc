/*
 * Decides whether a profile's conditions hold on a running system, and hashes, compares and prints
 * those conditions. The same Os type serves as condition and as description of the system:
 * fromProperties builds the description from properties, and isActive of the condition compares
 * the lower-cased forms of both. Activation::isActive then joins the property, system and
 * Java-version tests, all of which must pass. Equality and hashes use the fields as given, not
 * their lower-cased forms.
 */
#include "darezeva/core/activation.h"

#include <algorithm>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/unicode.h"

namespace darezeva::core {
namespace {

namespace m3 = platform::murmur3;

std::optional<std::string> lowerCased(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return platform::toLowerCase(*text);
}

std::optional<std::string> lookup(const Activation::PropertyMap& properties,
                                  const std::string& key) {
  const auto it = properties.find(key);
  if (it == properties.end()) return std::nullopt;
  return it->second;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// One property condition, decided by the first row that applies: a negated name, no
// value, a negated value, a plain value.
bool holds(const Activation::PropertyCondition& condition,
           const Activation::PropertyMap& properties) {
  const auto& [name, value] = condition;
  // The negated name is settled before any value is looked at, so "!debug" holds exactly when
  // "debug" is undefined, even if the condition also carries a value.
  if (name.starts_with('!')) return !properties.contains(std::string_view(name).substr(1));
  const auto it = properties.find(name);
  if (!value) return it != properties.end();
  if (value->starts_with('!')) {
    // A missing property satisfies a negated value: "!1" holds when the property is undefined or
    // "2", and fails only for "1".
    return it == properties.end() || it->second != std::string_view(*value).substr(1);
  }
  return it != properties.end() && it->second == *value;
}

// A listed version matches the Java version itself and its refinements: 1.8 matches
// 1.8.0_292 but not 1.80.
bool jdkVersionMatches(const version::Version& listed, const version::Version& running) {
  const std::string& w = listed.repr();
  const std::string& j = running.repr();
  // The length test comes first so that w.size() is a valid index into the longer text.
  return j == w || (j.size() > w.size() && j.starts_with(w) && j[w.size()] == '.');
}

bool fromJdk(const std::optional<Activation::Jdk>& jdk,
             const std::optional<version::Version>& running) {
  if (!jdk) return true;
  // A Java condition cannot be met when the running version is unknown, whereas having no
  // condition accepts even that.
  if (!running) return false;
  if (const auto* interval = std::get_if<version::VersionInterval>(&*jdk)) {
    return interval->contains(*running);
  }
  const auto& listed = std::get<std::vector<version::Version>>(*jdk);
  // One matching version is enough, so an empty list matches no Java version.
  return std::any_of(listed.begin(), listed.end(),
                     [&](const version::Version& w) { return jdkVersionMatches(w, *running); });
}

std::int32_t jdkHash(const Activation::Jdk& jdk) {
  if (const auto* interval = std::get_if<version::VersionInterval>(&jdk)) {
    // The alternative is mixed in under the same name that jdkPrinted writes, so the hash depends
    // on which kind of condition is held and not just on its content.
    return m3::namedProductHash(m3::kProductSeed, "Left", {interval->hashCode()});
  }
  const auto& listed = std::get<std::vector<version::Version>>(jdk);
  return m3::namedProductHash(
      m3::kProductSeed, "Right",
      {m3::seqHash(listed, [](const version::Version& v) { return v.hashCode(); })});
}

std::string jdkPrinted(const Activation::Jdk& jdk) {
  if (const auto* interval = std::get_if<version::VersionInterval>(&jdk)) {
    return "Left(" + interval->toString() + ")";
  }
  return "Right(" + platform::printed(std::get<std::vector<version::Version>>(jdk)) + ")";
}

}  // namespace

// Os

Activation::Os::Os(std::optional<std::string> arch, std::set<std::string> families,
                   std::optional<std::string> name, std::optional<std::string> version)
    : rep_(std::make_shared<const Rep>(std::move(arch), std::move(families), std::move(name),
                                       std::move(version))) {}

Activation::Os Activation::Os::apply(std::optional<std::string> arch,
                                     std::set<std::string> families,
                                     std::optional<std::string> name,
                                     std::optional<std::string> version) {
  return Os(std::move(arch), std::move(families), std::move(name), std::move(version));
}

const Activation::Os& Activation::Os::empty() {
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are destroyed at exit.
  static const Os* const kEmpty = new Os(std::nullopt, {}, std::nullopt, std::nullopt);
  return *kEmpty;
}

const std::set<std::string>& Activation::Os::standardFamilies() {
  static const auto* const kFamilies =
      new std::set<std::string>{"windows", "os/2", "netware", "mac", "os/400", "openvms"};
  return *kFamilies;
}

const std::set<std::string>& Activation::Os::knownFamilies() {
  static const auto* const kFamilies = [] {
    // Starts from a copy of the standard set, so each family that can be told by name is also a
    // known one. isActive relies on this set to choose between a family lookup and a search in the
    // name.
    auto* known = new std::set<std::string>(standardFamilies());
    known->insert({"dos", "tandem", "unix", "win9x", "z/os"});
    return known;
  }();
  return *kFamilies;
}

std::set<std::string> Activation::Os::families(std::string_view lowerName,
                                               std::string_view pathSeparator) {
  const std::string_view n = lowerName;
  std::set<std::string> out;
  for (const std::string& family : standardFamilies()) {
    // A plain substring test, case-sensitive, which is why the name must arrive lower-cased:
    // "windows 10" gives "windows".
    if (contains(n, family)) out.insert(family);
  }
  if (pathSeparator == ";" && !contains(n, "netware")) out.insert("dos");
  if (contains(n, "nonstop_kernel")) out.insert("tandem");
  // A name with "mac" in it counts as unix only when it ends in "x": with ":" as separator, "mac
  // os x" gives both "mac" and "unix", but "mac os" gives "mac" alone.
  if (pathSeparator == ":" && !contains(n, "openvms") && (!contains(n, "mac") || n.ends_with('x')))
    out.insert("unix");
  // These marks are searched anywhere in the name. "windows 98" with the separator ";" ends up
  // with "windows", "dos" and "win9x".
  if (contains(n, "windows") &&
      (contains(n, "95") || contains(n, "98") || contains(n, "me") || contains(n, "ce")))
    out.insert("win9x");
  if (contains(n, "z/os") || contains(n, "os/390")) out.insert("z/os");
  return out;
}

Activation::Os Activation::Os::fromProperties(const PropertyMap& properties) {
  std::optional<std::string> name = lowerCased(lookup(properties, "os.name"));
  const std::optional<std::string> separator = lookup(properties, "path.separator");
  std::set<std::string> found;
  // Must run before the return statement moves the name away. If either property is missing the
  // set stays empty, and a condition on a known family then fails.
  if (name && separator) found = families(*name, *separator);
  return Os(lowerCased(lookup(properties, "os.arch")), std::move(found), std::move(name),
            lowerCased(lookup(properties, "os.version")));
}

const std::optional<std::string>& Activation::Os::archNormalized() const {
  return rep_->archNormalized.get([this]() -> std::optional<std::string> {
    std::optional<std::string> lower = lowerCased(arch());
    // Compared after lower-casing, so "X86-64" becomes "x86_64" too; only the whole text is
    // replaced, never a part of it.
    if (lower == "x86-64") return "x86_64";
    return lower;
  });
}

const std::set<std::string>& Activation::Os::familiesNormalized() const {
  return rep_->familiesNormalized.get([this] {
    std::set<std::string> lower;
    for (const std::string& family : families()) lower.insert(platform::toLowerCase(family));
    return lower;
  });
}

const std::optional<std::string>& Activation::Os::nameNormalized() const {
  return rep_->nameNormalized.get([this] { return lowerCased(name()); });
}

const std::optional<std::string>& Activation::Os::versionNormalized() const {
  return rep_->versionNormalized.get([this] { return lowerCased(version()); });
}

bool Activation::Os::isEmpty() const noexcept {
  return !arch() && families().empty() && !name() && !version();
}

bool Activation::Os::archMatch(const std::optional<std::string>& runningArch) const {
  const std::optional<std::string>& wanted = archNormalized();
  // The argument is compared as it stands, so it must already be normalised. An absent running
  // architecture differs from any wanted one and is refused.
  return !wanted || wanted == runningArch;
}

bool Activation::Os::isActive(const Os& running) const {
  if (!archMatch(running.archNormalized())) return false;
  for (const std::string& family : familiesNormalized()) {
    // Each listed family has to pass, not just one. "unix" is looked up in the running system's
    // families, while "linux", which is not a known family, is searched for in its name and so
    // accepts "linux".
    if (knownFamilies().contains(family)) {
      if (!running.familiesNormalized().contains(family)) return false;
    } else {
      const std::optional<std::string>& runningName = running.nameNormalized();
      if (!runningName || !contains(*runningName, family)) return false;
    }
  }
  // The name needs full equality, unlike the substring search for unknown families: a wanted
  // "windows" does not accept "windows 10". The version below is held to the same rule.
  if (nameNormalized() && nameNormalized() != running.nameNormalized()) return false;
  if (versionNormalized() && versionNormalized() != running.versionNormalized()) return false;
  return true;
}

std::int32_t Activation::Os::hashCode() const {
  // Built from the raw fields, as equality is. "AMD64" and "amd64" therefore make unequal values
  // although isActive treats them alike.
  return platform::RecordHash("Os")
      .add(m3::optionalTextHash(arch()))
      .add(m3::setHash(families(), [](const std::string& f) { return platform::textHash(f); }))
      .add(m3::optionalTextHash(name()))
      .add(m3::optionalTextHash(version()))
      .result();
}

std::string Activation::Os::toString() const {
  return platform::printRecord("Os", arch(), families(), name(), version());
}

bool operator==(const Activation::Os& a, const Activation::Os& b) noexcept {
  // Copies share one representation, so they are found equal without comparing texts and sets.
  if (a.rep_ == b.rep_) return true;
  return a.arch() == b.arch() && a.families() == b.families() && a.name() == b.name() &&
         a.version() == b.version();
}

std::ostream& operator<<(std::ostream& out, const Activation::Os& os) {
  return out << os.toString();
}

// Activation

Activation::Activation(std::vector<PropertyCondition> properties, Os os, std::optional<Jdk> jdk)
    : properties_(std::move(properties)), os_(std::move(os)), jdk_(std::move(jdk)) {}

Activation Activation::apply(std::vector<PropertyCondition> properties, Os os,
                             std::optional<Jdk> jdk) {
  return Activation(std::move(properties), std::move(os), std::move(jdk));
}

const Activation& Activation::empty() {
  static const Activation* const kEmpty = new Activation({}, Os::empty(), std::nullopt);
  return *kEmpty;
}

bool Activation::isEmpty() const noexcept { return properties_.empty() && os_.isEmpty() && !jdk_; }

bool Activation::isActive(const PropertyMap& properties, const Os& running,
                          const std::optional<version::Version>& jdkVersion) const {
  // Needed because each test below accepts an absent condition: without this line, an activation
  // with no conditions would be active everywhere.
  if (isEmpty()) return false;
  const bool fromProperties = std::all_of(properties_.begin(), properties_.end(),
                                          [&](const auto& c) { return holds(c, properties); });
  return fromProperties && os_.isActive(running) && fromJdk(jdk_, jdkVersion);
}

std::int32_t Activation::hashCode() const {
  return platform::RecordHash("Activation")
      .add(m3::seqHash(properties_,
                       [](const PropertyCondition& c) {
                         // Name and optional value are hashed as a pair and the pairs as a
                         // sequence, matching equality, for which the order of the conditions
                         // counts.
                         return m3::pairHash(platform::textHash(c.first),
                                             m3::optionalTextHash(c.second));
                       }))
      .add(os_.hashCode())
      .add(jdk_ ? m3::someHash(jdkHash(*jdk_)) : platform::noneHash())
      .result();
}

std::string Activation::toString() const {
  // Turned into text first so that the record shows the "Left" or "Right" wrapper; an absent
  // condition stays absent and prints as None.
  const std::optional<std::string> jdk =
      jdk_ ? std::optional<std::string>(jdkPrinted(*jdk_)) : std::nullopt;
  return platform::printRecord("Activation", properties_, os_, jdk);
}

std::ostream& operator<<(std::ostream& out, const Activation& activation) {
  return out << activation.toString();
}

}  // namespace darezeva::core
