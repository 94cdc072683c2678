// A module, named independently of its version: organization, name and extra
// attributes. Every module is validated and interned; a Module is a cheap handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "darezeva/core/coordinates.h"
#include "darezeva/util/shared_handle.h"
#include "platform/lazy.h"

namespace darezeva::core {

// Order of texts by their UTF-16 units (the order of the printed attribute keys).
struct TextOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return platform::compareUtf16(a, b) < 0;
  }
};

// Extra attributes of a module; equality ignores the order they were given in.
using ModuleAttributes = std::map<std::string, std::string, TextOrder>;

// The fields behind Module handles; only Module builds them.
struct ModuleRep final : util::Interned<ModuleRep> {
  ModuleRep(std::int32_t hash, const Organization& o, const ModuleName& n,
            const ModuleAttributes& a)
      : Interned(hash), organization(o), name(n), attributes(a) {}

  std::tuple<const Organization&, const ModuleName&, const ModuleAttributes&> fields()
      const noexcept {
    return {organization, name, attributes};
  }

  const Organization organization;
  const ModuleName name;
  const ModuleAttributes attributes;
  platform::OnceValue<bool> hasProperties;
};

class Module : public util::SharedHandle<Module, ModuleRep> {
 public:
  // The interned module; throws AssertionError when the organization (tested first,
  // under the name "organization") or the name ("module name") contains "/" or "\".
  // Allocates nothing when an equal module is alive.
  static Module apply(const Organization& organization, const ModuleName& name);
  static Module apply(const Organization& organization, const ModuleName& name,
                      const ModuleAttributes& attributes);

  const Organization& organization() const noexcept { return rep_->organization; }
  const ModuleName& name() const noexcept { return rep_->name; }
  const ModuleAttributes& attributes() const noexcept { return rep_->attributes; }
  std::tuple<const Organization&, const ModuleName&, const ModuleAttributes&> tuple()
      const noexcept {
    return rep_->fields();
  }

  // Copies through apply (validated and interned).
  Module withOrganization(const Organization& organization) const;
  Module withName(const ModuleName& name) const;
  Module withAttributes(const ModuleAttributes& attributes) const;
  Module copy(const Organization& organization, const ModuleName& name,
              const ModuleAttributes& attributes) const;

  // organization ":" nameWithAttributes.
  std::string repr() const;
  // The name, then ";" attributesStr when there are attributes.
  std::string nameWithAttributes() const;
  // key "=" value for each attribute in key order, joined by ";".
  std::string attributesStr() const;
  std::string toString() const { return repr(); }

  // The module with blanks and control characters (U+0020 and below) removed from both
  // ends of the organization and the name; attributes unchanged.
  Module trim() const;

  // True when the organization, the name or an attribute key or value contains "$";
  // computed once.
  bool hasProperties() const;

  // hashCode (MurmurHash3 of (organization, name, attributes), fixed at construction),
  // isSameInstance, equality and internedCount come from SharedHandle.

 private:
  using SharedHandle::SharedHandle;
};

}  // namespace darezeva::core
