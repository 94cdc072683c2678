// The base of the resolver's heavily shared values (modules, publications, exclusions,
// dependencies ...): a value that is a cheap handle to one immutable representation.
//
// A representation `Rep` stores its hash, fixed at construction, and names its fields:
//
//   struct ThingRep final : util::Interned<ThingRep> {       // interned
//     ThingRep(std::int32_t hash, std::string n) : Interned(hash), name(std::move(n)) {}
//     auto fields() const noexcept { return std::tie(name); }
//     const std::string name;
//   };
//   class Thing : public util::SharedHandle<Thing, ThingRep> {
//    public:
//     static Thing apply(const std::string& name) {
//       const std::int32_t hash = platform::textHash(name);
//       return Thing(intern(hash, std::tie(name), [&] { return new ThingRep(hash, name); }));
//     }
//     const std::string& name() const noexcept { return rep_->name; }
//    private:
//     using SharedHandle::SharedHandle;
//   };
//
// The representation is declared at namespace scope, before the handle's class, because
// the base needs its type; it stays unreachable except through the handle.
//
// A value shared without interning uses std::shared_ptr<const Rep> as `Ptr`; its Rep
// then provides `std::int32_t hashCode() const noexcept` itself. The handle answers the
// hash, the identity test and equality; std::hash comes from platform/record.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "darezeva/util/cache.h"
#include "platform/record.h"

namespace darezeva::util {

template <class Derived, class Rep, class Ptr = InternPtr<Rep>>
class SharedHandle {
 public:
  // The representation's stored hash.
  std::int32_t hashCode() const noexcept { return rep_->hashCode(); }

  // Whether both handles share one instance ("the very same object"); equality never
  // depends on it.
  bool isSameInstance(const Derived& other) const noexcept {
    return rep_.get() == static_cast<const SharedHandle&>(other).rep_.get();
  }

  // Identity first, then the stored hashes, then the fields.
  friend bool operator==(const Derived& a, const Derived& b) noexcept {
    const SharedHandle& x = a;
    const SharedHandle& y = b;
    if (x.rep_.get() == y.rep_.get()) return true;
    if (x.hashCode() != y.hashCode()) return false;
    return x.rep_->fields() == y.rep_->fields();
  }

  // The live values in the intern map (for tests and diagnostics); interned values only.
  static std::size_t internedCount() requires std::is_same_v<Ptr, InternPtr<Rep>> {
    return instanceCache().size();
  }

 protected:
  explicit SharedHandle(Ptr rep) noexcept : rep_(std::move(rep)) {}

  // The intern map of this kind of value, made on first use and never destroyed.
  static InternMap<Rep>& instanceCache() requires std::is_same_v<Ptr, InternPtr<Rep>> {
    static InternMap<Rep>& map = Cache::createCache<Rep>();
    return map;
  }

  // The canonical representation of the value whose fields are `fields` (a tuple of
  // references comparable with Rep::fields()) and whose hash is `hash`; `make()` builds it
  // (a Rep* from new) on a miss.
  template <class Fields, class Make>
  static Ptr intern(std::int32_t hash, const Fields& fields,
                    Make&& make) requires std::is_same_v<Ptr, InternPtr<Rep>> {
    return Cache::cacheMethod(
        instanceCache(), hash, [&fields](const Rep& r) { return r.fields() == fields; },
        std::forward<Make>(make));
  }

  Ptr rep_;
};

}  // namespace darezeva::util
