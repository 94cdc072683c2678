/*
 * Builds, hashes, prints and compares immutable profile records. The constructor moves both
 * dependency lists and the properties into shared const storage, so copying a Profile copies three
 * pointers instead of the containers. Hashing and printing go through those pointers to the
 * values, while equality tries the pointers first and the contents second.
 */
#include "darezeva/core/profile.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

namespace m3 = platform::murmur3;

// Each entry hashes as a (configuration, dependency) pair and the entries as a sequence, in line
// with the vector comparison that equality uses.
std::int32_t dependenciesHash(const Profile::Dependencies& dependencies) {
  return m3::seqHash(dependencies, [](const auto& entry) {
    return m3::pairHash(entry.first.hashCode(), entry.second.hashCode());
  });
}

template <class T>
bool sameOrEqual(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  // Copies of one profile hold the same pointers, so the first test spares them the deep
  // comparison. When the pointers differ both are dereferenced, so neither may be null; the
  // constructor fills each of them.
  return a == b || *a == *b;
}

}  // namespace

Profile::Profile(std::string id, std::optional<bool> activeByDefault, Activation activation,
                 Dependencies dependencies, Dependencies dependencyManagement,
                 Properties properties)
    : id_(std::move(id)),
      activeByDefault_(activeByDefault),
      activation_(std::move(activation)),
      dependencies_(std::make_shared<const Dependencies>(std::move(dependencies))),
      dependencyManagement_(std::make_shared<const Dependencies>(std::move(dependencyManagement))),
      properties_(std::make_shared<const Properties>(std::move(properties))) {}

Profile Profile::apply(std::string id, std::optional<bool> activeByDefault, Activation activation,
                       Dependencies dependencies, Dependencies dependencyManagement,
                       Properties properties) {
  return Profile(std::move(id), activeByDefault, std::move(activation), std::move(dependencies),
                 std::move(dependencyManagement), std::move(properties));
}

// The fields are added in constructor order, and another order would change the result. An absent
// activeByDefault adds the none hash, while a present false adds the hash of a wrapped false.
std::int32_t Profile::hashCode() const {
  const auto text = [](const std::string& s) { return platform::textHash(s); };
  return platform::RecordHash("Profile")
      .addText(id_)
      .add(activeByDefault_ ? m3::someHash(platform::hashBool(*activeByDefault_))
                            : platform::noneHash())
      .add(activation_.hashCode())
      .add(dependenciesHash(*dependencies_))
      .add(dependenciesHash(*dependencyManagement_))
      .add(m3::mapHash(*properties_, text, text))
      .result();
}

std::string Profile::toString() const {
  return platform::printRecord("Profile", id_, activeByDefault_, activation_, *dependencies_,
                               *dependencyManagement_, platform::printedMap(*properties_));
}

bool operator==(const Profile& a, const Profile& b) noexcept {
  return a.id_ == b.id_ && a.activeByDefault_ == b.activeByDefault_ &&
         a.activation_ == b.activation_ && sameOrEqual(a.dependencies_, b.dependencies_) &&
         sameOrEqual(a.dependencyManagement_, b.dependencyManagement_) &&
         sameOrEqual(a.properties_, b.properties_);
}

std::ostream& operator<<(std::ostream& out, const Profile& profile) {
  return out << profile.toString();
}

}  // namespace darezeva::core
