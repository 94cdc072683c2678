/*
 * Builds the snapshot metadata record and gives it and its list entries their hash codes, printed
 * forms and comparison. The constructor moves the entry list into a shared constant vector, which
 * hashing and printing walk from start to end. Equality can skip that walk when two records hold
 * the same vector. An entry's hash feeds the hash of the record that lists it, so a change to the
 * entry's hash changes the record's too.
 */
#include "darezeva/core/snapshot_versioning.h"

#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

namespace m3 = platform::murmur3;

// Presence is part of the hash: a time that is set goes through someHash over its own hash code,
// while an absent one contributes the fixed noneHash value.
std::int32_t optionalTimeHash(const std::optional<DateTime>& v) {
  return v ? m3::someHash(v->hashCode()) : platform::noneHash();
}

}  // namespace

std::int32_t SnapshotVersion::hashCode() const {
  // The fields are added in constructor order. A 17/37 hash depends on that order, so swapping two
  // adds would change the resulting codes.
  return platform::RecordHash("SnapshotVersion")
      .add(classifier_.hashCode())
      .add(extension_.hashCode())
      .add(value0_.hashCode())
      .add(optionalTimeHash(updated_))
      .result();
}

std::string SnapshotVersion::toString() const {
  return platform::printRecord("SnapshotVersion", classifier_, extension_, value0_, updated_);
}

// The entry list gets its shared vector even when it is empty, so a newly built record can be
// dereferenced without a null check. Moving from a record takes that pointer away, so its list,
// hash and text must not be requested afterwards.
SnapshotVersioning::SnapshotVersioning(
    Module module, version::Version version0, version::Version latest0, version::Version release0,
    std::string timestamp, std::optional<std::int32_t> buildNumber, std::optional<bool> localCopy,
    std::optional<DateTime> lastUpdated, std::vector<SnapshotVersion> snapshotVersions)
    : module_(std::move(module)),
      version0_(std::move(version0)),
      latest0_(std::move(latest0)),
      release0_(std::move(release0)),
      timestamp_(std::move(timestamp)),
      buildNumber_(buildNumber),
      localCopy_(localCopy),
      lastUpdated_(std::move(lastUpdated)),
      snapshotVersions_(
          std::make_shared<const std::vector<SnapshotVersion>>(std::move(snapshotVersions))) {}

SnapshotVersioning SnapshotVersioning::apply(
    Module module, version::Version version0, version::Version latest0, version::Version release0,
    std::string timestamp, std::optional<std::int32_t> buildNumber, std::optional<bool> localCopy,
    std::optional<DateTime> lastUpdated, std::vector<SnapshotVersion> snapshotVersions) {
  return SnapshotVersioning(std::move(module), std::move(version0), std::move(latest0),
                            std::move(release0), std::move(timestamp), buildNumber, localCopy,
                            std::move(lastUpdated), std::move(snapshotVersions));
}

// Covers the same nine fields that operator== compares, so equal records hash alike; a field added
// to one belongs in the other. localCopy is first turned into an integer by hashBool, whereas
// buildNumber is passed to someHash directly.
std::int32_t SnapshotVersioning::hashCode() const {
  return platform::RecordHash("SnapshotVersioning")
      .add(module_.hashCode())
      .add(version0_.hashCode())
      .add(latest0_.hashCode())
      .add(release0_.hashCode())
      .addText(timestamp_)
      .add(buildNumber_ ? m3::someHash(*buildNumber_) : platform::noneHash())
      .add(localCopy_ ? m3::someHash(platform::hashBool(*localCopy_)) : platform::noneHash())
      .add(optionalTimeHash(lastUpdated_))
      .add(m3::seqHash(*snapshotVersions_, [](const SnapshotVersion& e) { return e.hashCode(); }))
      .result();
}

std::string SnapshotVersioning::toString() const {
  return platform::printRecord("SnapshotVersioning", module_.repr(), version0_, latest0_, release0_,
                               timestamp_, buildNumber_, localCopy_, lastUpdated_,
                               *snapshotVersions_);
}

// The list is compared last, after the other eight fields match. Copies of one record share the
// vector and finish at the pointer test; separately built lists are compared element by element,
// so the same entries in another order are unequal.
bool operator==(const SnapshotVersioning& a, const SnapshotVersioning& b) noexcept {
  return a.module_ == b.module_ && a.version0_ == b.version0_ && a.latest0_ == b.latest0_ &&
         a.release0_ == b.release0_ && a.timestamp_ == b.timestamp_ &&
         a.buildNumber_ == b.buildNumber_ && a.localCopy_ == b.localCopy_ &&
         a.lastUpdated_ == b.lastUpdated_ &&
         (a.snapshotVersions_ == b.snapshotVersions_ ||
          *a.snapshotVersions_ == *b.snapshotVersions_);
}

std::ostream& operator<<(std::ostream& out, const SnapshotVersion& entry) {
  return out << entry.toString();
}

std::ostream& operator<<(std::ostream& out, const SnapshotVersioning& versioning) {
  return out << versioning.toString();
}

}  // namespace darezeva::core
