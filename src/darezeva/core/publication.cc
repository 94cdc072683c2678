#include "darezeva/core/publication.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

constexpr std::uint32_t kPublicationSeed = 0xA40BA8D8u;

bool hasDollar(std::string_view s) { return s.find('$') != std::string_view::npos; }

}  // namespace

const Attributes& Attributes::empty() {
  static const Attributes* const value = new Attributes(Type(), Classifier());
  return *value;
}

std::int32_t Attributes::hashCode() const noexcept {
  return platform::RecordHash("Attributes")
      .add(type_.hashCode())
      .add(classifier_.hashCode())
      .result();
}

std::string Attributes::toString() const {
  return platform::printRecord("Attributes", type_, classifier_);
}

util::InternMap<Publication::Rep>& Publication::instanceCache() {
  static util::InternMap<Rep>& map = util::Cache::createCache<Rep>();
  return map;
}

const Publication& Publication::empty() {
  // Made after the intern map (instanceCache is reached first), and never released.
  static const Publication* const value =
      new Publication(apply("", Type::empty(), Extension::empty(), Classifier::empty()));
  return *value;
}

std::size_t Publication::internedCount() { return instanceCache().size(); }

Publication Publication::apply(std::string_view name, const Type& type, const Extension& ext,
                               const Classifier& classifier) {
  const std::int32_t hash = platform::murmur3::productHash(
      kPublicationSeed,
      {platform::textHash(name), type.hashCode(), ext.hashCode(), classifier.hashCode()});
  return Publication(util::Cache::cacheMethod(
      instanceCache(), hash,
      [&](const Rep& r) {
        return r.name == name && r.type == type && r.ext == ext && r.classifier == classifier;
      },
      [&] { return new Rep(hash, name, type, ext, classifier); }));
}

Publication Publication::withType(const Type& type) const {
  return apply(name(), type, ext(), classifier());
}
Publication Publication::withExt(const Extension& ext) const {
  return apply(name(), type(), ext, classifier());
}
Publication Publication::withClassifier(const Classifier& classifier) const {
  return apply(name(), type(), ext(), classifier);
}

bool Publication::isEmpty() const noexcept {
  return name().empty() && type().isEmpty() && ext().value().empty() &&
         classifier().value().empty();
}

bool Publication::attributesHaveProperties() const {
  return rep_->attributesHaveProperties.get(
      [this] { return hasDollar(type().value()) || hasDollar(classifier().value()); });
}

std::string Publication::toString() const {
  return platform::printRecord("Publication", name(), type(), ext(), classifier());
}

bool operator==(const Publication& a, const Publication& b) noexcept {
  if (a.rep_.get() == b.rep_.get()) return true;
  if (a.hashCode() != b.hashCode()) return false;
  return a.name() == b.name() && a.type() == b.type() && a.ext() == b.ext() &&
         a.classifier() == b.classifier();
}

std::int32_t VariantPublication::hashCode() const noexcept {
  return platform::RecordHash("VariantPublication").addText(name_).addText(url_).result();
}

std::string VariantPublication::toString() const {
  return platform::printRecord("VariantPublication", name_, url_);
}

}  // namespace darezeva::core
