/*
 * Builds interned modules and derives their text, trimmed and property views. Both apply overloads
 * and the copying methods end in the three-argument apply, which validates, hashes, then looks for
 * a live equal module before making one. Handles to equal modules therefore share one ModuleRep,
 * whose fields are const, so changing a module means going through apply again.
 */
#include "darezeva/core/module.h"

#include <string_view>

#include "darezeva/core/validation.h"
#include "platform/hashing.h"
#include "platform/text.h"

namespace darezeva::core {
namespace {

constexpr std::uint32_t kModuleSeed = 0xF484B62Du;

std::int32_t attributesHash(const ModuleAttributes& attributes) {
  const auto text = [](const std::string& s) { return platform::textHash(s); };
  // The hash of the empty map is computed on the first call and reused afterwards.
  if (attributes.empty()) {
    static const std::int32_t kEmpty = platform::murmur3::mapHash(attributes, text, text);
    return kEmpty;
  }
  return platform::murmur3::mapHash(attributes, text, text);
}

const ModuleAttributes& noAttributes() {
  // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
  static const ModuleAttributes* const empty = new ModuleAttributes();
  return *empty;
}

bool hasDollar(std::string_view s) { return s.find('$') != std::string_view::npos; }

}  // namespace

Module Module::apply(const Organization& organization, const ModuleName& name) {
  return apply(organization, name, noAttributes());
}

Module Module::apply(const Organization& organization, const ModuleName& name,
                     const ModuleAttributes& attributes) {
  Validation::assertValid(organization.value(), "organization");
  Validation::assertValid(name.value(), "module name");
  const std::int32_t hash = platform::murmur3::productHash(
      kModuleSeed, {organization.hashCode(), name.hashCode(), attributesHash(attributes)});
  // The key is a tuple of references, so the lookup copies no field; the fields are copied only
  // when the lambda builds a new ModuleRep.
  return Module(intern(hash, std::tie(organization, name, attributes),
                       [&] { return new ModuleRep(hash, organization, name, attributes); }));
}

Module Module::withOrganization(const Organization& organization) const {
  return apply(organization, name(), attributes());
}
Module Module::withName(const ModuleName& name) const {
  return apply(organization(), name, attributes());
}
Module Module::withAttributes(const ModuleAttributes& attributes) const {
  return apply(organization(), name(), attributes);
}
Module Module::copy(const Organization& organization, const ModuleName& name,
                    const ModuleAttributes& attributes) const {
  return apply(organization, name, attributes);
}

std::string Module::attributesStr() const {
  std::string out;
  bool first = true;
  for (const auto& [k, v] : attributes()) {
    if (!first) out += ';';
    first = false;
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

std::string Module::nameWithAttributes() const {
  // Without this return, a plain name "lib" would print as "lib;".
  if (attributes().empty()) return name().value();
  return name().value() + ";" + attributesStr();
}

std::string Module::repr() const { return organization().value() + ":" + nameWithAttributes(); }

Module Module::trim() const {
  // Trimming makes new texts, so they are validated and interned again; with nothing to trim, the
  // lookup finds this same module.
  return apply(Organization(platform::trim(organization().value())),
               ModuleName(platform::trim(name().value())), attributes());
}

bool Module::hasProperties() const {
  // The answer is kept in the shared ModuleRep, so one handle's scan serves all handles to it.
  return rep_->hasProperties.get([this] {
    if (hasDollar(organization().value()) || hasDollar(name().value())) return true;
    for (const auto& [k, v] : attributes()) {
      if (hasDollar(k) || hasDollar(v)) return true;
    }
    return false;
  });
}

}  // namespace darezeva::core
