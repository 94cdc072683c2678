// The values that name published files: an interned Publication (name, type,
// extension, classifier), the requested Attributes (type, classifier) and a
// VariantPublication of module metadata (name, relative URL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "darezeva/core/coordinates.h"
#include "darezeva/util/shared_handle.h"
#include "platform/lazy.h"

namespace darezeva::core {

// The type and classifier a dependency asks for; a plain value, not interned.
class Attributes {
 public:
  Attributes(Type type, Classifier classifier)
      : type_(std::move(type)), classifier_(std::move(classifier)) {}
  static Attributes apply(Type type, Classifier classifier) {
    return Attributes(std::move(type), std::move(classifier));
  }
  // Empty type and empty classifier.
  static const Attributes& empty();

  const Type& type() const noexcept { return type_; }
  const Classifier& classifier() const noexcept { return classifier_; }
  bool isEmpty() const noexcept { return type_.isEmpty() && !classifier_.nonEmpty(); }

  // 17/37 record hash over "Attributes", type, classifier; computed on every call.
  std::int32_t hashCode() const noexcept;
  // "Attributes(Type(t), Classifier(c))".
  std::string toString() const;
  friend bool operator==(const Attributes&, const Attributes&) = default;

 private:
  Type type_;
  Classifier classifier_;
};

// The fields behind Publication handles; only Publication builds them.
struct PublicationRep final : util::Interned<PublicationRep> {
  PublicationRep(std::int32_t hash, std::string_view n, const Type& t, const Extension& e,
                 const Classifier& c)
      : Interned(hash), name(n), type(t), ext(e), classifier(c) {}

  std::tuple<const std::string&, const Type&, const Extension&, const Classifier&> fields()
      const noexcept {
    return {name, type, ext, classifier};
  }

  const std::string name;
  const Type type;
  const Extension ext;
  const Classifier classifier;
  platform::OnceValue<bool> attributesHaveProperties;
};

class Publication : public util::SharedHandle<Publication, PublicationRep> {
 public:
  // The interned publication; never fails. Allocates nothing when an equal publication
  // is alive.
  static Publication apply(std::string_view name, const Type& type, const Extension& ext,
                           const Classifier& classifier);
  // The publication with four empty fields; held for the whole process.
  static const Publication& empty();
  // What a dependency that asks for `type` and `classifier` publishes: no name, no
  // extension.
  static Publication ofAttributes(const Type& type, const Classifier& classifier) {
    return apply("", type, Extension::empty(), classifier);
  }

  const std::string& name() const noexcept { return rep_->name; }
  const Type& type() const noexcept { return rep_->type; }
  const Extension& ext() const noexcept { return rep_->ext; }
  const Classifier& classifier() const noexcept { return rep_->classifier; }
  std::tuple<const std::string&, const Type&, const Extension&, const Classifier&> tuple()
      const noexcept {
    return rep_->fields();
  }

  // Copies through apply, so they are interned too.
  Publication withType(const Type& type) const;
  Publication withExt(const Extension& ext) const;
  Publication withClassifier(const Classifier& classifier) const;

  // All four texts empty.
  bool isEmpty() const noexcept;
  // A new Attributes of this type and classifier.
  Attributes attributes() const { return Attributes(type(), classifier()); }
  // True when the type or the classifier contains "$"; computed once.
  bool attributesHaveProperties() const;

  // "Publication(name, Type(t), Extension(e), Classifier(c))".
  std::string toString() const;

  // hashCode (MurmurHash3 of (name, type, ext, classifier), fixed at construction),
  // isSameInstance, equality and internedCount come from SharedHandle.

 private:
  using SharedHandle::SharedHandle;
};

// One file of a variant in module metadata: its name and its URL relative to the
// directory of the module version.
class VariantPublication {
 public:
  VariantPublication(std::string name, std::string url)
      : name_(std::move(name)), url_(std::move(url)) {}
  static VariantPublication apply(std::string name, std::string url) {
    return VariantPublication(std::move(name), std::move(url));
  }

  const std::string& name() const noexcept { return name_; }
  const std::string& url() const noexcept { return url_; }

  // 17/37 record hash over "VariantPublication", name, url; computed on every call.
  std::int32_t hashCode() const noexcept;
  // "VariantPublication(name, url)".
  std::string toString() const;
  friend bool operator==(const VariantPublication&, const VariantPublication&) = default;

 private:
  std::string name_;
  std::string url_;
};

}  // namespace darezeva::core
