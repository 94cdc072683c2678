/*
 * Builds publications through an intern table, so equal fields share one immutable record, and
 * gives the hashes and printed forms of the value types around it. Every Publication made here
 * passes through apply, which hashes the fields, looks for a live equal record and creates one
 * only on a miss. The copying methods go the same way, so changing a field never alters a record
 * other handles share.
 */
#include "darezeva/core/publication.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

constexpr std::uint32_t kPublicationSeed = 0xA40BA8D8u;

bool hasDollar(std::string_view s) { return s.find('$') != std::string_view::npos; }

}  // namespace

// Allocated on first use and never deleted, so the reference stays valid even while other statics
// are being destroyed at exit.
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

const Publication& Publication::empty() {
  // Made after the intern map (instanceCache is reached first), and never released.
  static const Publication* const value =
      new Publication(apply("", Type::empty(), Extension::empty(), Classifier::empty()));
  return *value;
}

Publication Publication::apply(std::string_view name, const Type& type, const Extension& ext,
                               const Classifier& classifier) {
  // The hash is needed before any record exists, since the lookup starts from it. The order of the
  // four parts matters: swapping two would change the hash.
  const std::int32_t hash = platform::murmur3::productHash(
      kPublicationSeed,
      {platform::textHash(name), type.hashCode(), ext.hashCode(), classifier.hashCode()});
  // std::tie only refers to the arguments, so the name is not copied for the lookup.
  return Publication(intern(hash, std::tie(name, type, ext, classifier),
                            [&] { return new PublicationRep(hash, name, type, ext, classifier); }));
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

// The result is cached in the shared record, so equal handles reuse it. It can't go stale because
// the record's type and classifier are const.
bool Publication::attributesHaveProperties() const {
  return rep_->attributesHaveProperties.get(
      [this] { return hasDollar(type().value()) || hasDollar(classifier().value()); });
}

std::string Publication::toString() const {
  return platform::printRecord("Publication", name(), type(), ext(), classifier());
}

std::int32_t VariantPublication::hashCode() const noexcept {
  return platform::RecordHash("VariantPublication").addText(name_).addText(url_).result();
}

std::string VariantPublication::toString() const {
  return platform::printRecord("VariantPublication", name_, url_);
}

}  // namespace darezeva::core
