/*
 * Answers which versions a latest marker or an interval stands for, as a sequence that works out
 * one candidate per call. Each query method describes its sequence as data: the named versions to
 * try, in order and with a test for each, then the test for the available ones. next() walks the
 * named versions first and turns to computeRest() when they run out. What was offered is
 * remembered until then, so that the available list does not repeat it.
 */
#include "darezeva/core/versions.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::core {
namespace {

using version::Latest;
using version::Version;
using version::VersionInterval;

constexpr std::string_view kSnapshot = "SNAPSHOT";
constexpr std::size_t kLongestStablePiece = 5;

bool isSnapshot(const Version& v) { return v.repr().ends_with(kSnapshot); }

// Ascending and stable: of versions that order equal, the one listed first stays first.
// TODO(version-sort): call the version algebra's shared sort helper once it exists; the
// order has rare cycles, which that helper is meant to handle.
void sortAscending(std::vector<Version>& versions) {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const Version& a, const Version& b) { return a.compare(b) < 0; });
}

}  // namespace

Versions::Versions(Version latest0, Version release0, std::vector<Version> available0,
                   std::optional<DateTime> lastUpdated)
    : latest0_(std::move(latest0)),
      release0_(std::move(release0)),
      available0_(std::make_shared<const std::vector<Version>>(std::move(available0))),
      lastUpdated_(std::move(lastUpdated)) {}

std::optional<Version> Versions::latest(Latest kind) const { return candidates(kind).next(); }

Versions::Candidates Versions::candidates(Latest kind) const {
  if (kind == Latest::Integration) return latestIntegrationCandidates();
  if (kind == Latest::Release) return latestReleaseCandidates();
  return latestStableCandidates();
}

Versions::Candidates Versions::latestIntegrationCandidates() const {
  using F = Candidates::Filter;
  return Candidates(*this, {{false, F::kAny}, {true, F::kAny}}, F::kAny, std::nullopt);
}

Versions::Candidates Versions::latestReleaseCandidates() const {
  using F = Candidates::Filter;
  // release0 is taken even if its text is a snapshot, because its step has no test; latest0 and
  // the available versions must pass the snapshot test.
  return Candidates(*this, {{true, F::kAny}, {false, F::kNotSnapshot}}, F::kNotSnapshot,
                    std::nullopt);
}

Versions::Candidates Versions::latestStableCandidates() const {
  using F = Candidates::Filter;
  return Candidates(*this, {{true, F::kStable}, {false, F::kStable}}, F::kStable, std::nullopt);
}

Versions::Candidates Versions::candidatesInInterval(const VersionInterval& interval) const {
  using F = Candidates::Filter;
  // latest0 is not a step here, so it is offered only if the available list holds it. This is the
  // one query that sets the interval, which kInInterval reads.
  return Candidates(*this, {{true, F::kInInterval}}, F::kInInterval, interval);
}

bool Versions::isStable(const Version& version) {
  if (isSnapshot(version)) return false;
  // A letter and a long piece both make the text unstable: one pass looks for either.
  bool unstable = false;
  std::size_t piece = 0;
  platform::forEachUtf16Unit(version.repr(), [&](char16_t unit) {
    // The callback cannot stop the walk, and this return also protects the result: in "RC1" the R
    // sets the flag, and the digit would otherwise reach the last branch and set it back to false.
    if (unstable) return;
    if (platform::isLetter(unit)) {
      unstable = true;
    } else if (unit == u'.' || unit == u'-') {
      piece = 0;
    } else {
      // "1.12345" stays stable, while in "1.123456" the sixth unit of the second piece takes the
      // count past 5.
      unstable = ++piece > kLongestStablePiece;
    }
  });
  return !unstable;
}

std::int32_t Versions::hashCode() const {
  namespace m3 = platform::murmur3;
  return platform::RecordHash("Versions")
      .add(latest0_.hashCode())
      .add(release0_.hashCode())
      .add(m3::seqHash(*available0_, [](const Version& v) { return v.hashCode(); }))
      .add(lastUpdated_ ? m3::someHash(lastUpdated_->hashCode()) : platform::noneHash())
      .result();
}

std::string Versions::toString() const {
  return platform::printRecord("Versions", latest0_, release0_, *available0_, lastUpdated_);
}

bool operator==(const Versions& a, const Versions& b) noexcept {
  // Copies share one list, so the pointer test spares them the comparison of the elements.
  return a.latest0_ == b.latest0_ && a.release0_ == b.release0_ &&
         (a.available0_ == b.available0_ || *a.available0_ == *b.available0_) &&
         a.lastUpdated_ == b.lastUpdated_;
}

std::ostream& operator<<(std::ostream& out, const Versions& versions) {
  return out << versions.toString();
}

bool Versions::Candidates::passes(Filter filter, const Version& version) const {
  switch (filter) {
    case Filter::kAny:
      return true;
    case Filter::kNotSnapshot:
      return !isSnapshot(version);
    case Filter::kStable:
      return isStable(version);
    case Filter::kInInterval:
      return interval_->contains(version);
  }
  return false;
}

std::optional<Version> Versions::Candidates::next() {
  while (nextNamed_ < named_.size()) {
    // The index moves on before the test, so a rejected version is not tried again.
    const Named& named = named_[nextNamed_++];
    const Version& v = named.release ? listing_.release0() : listing_.latest0();
    // An empty text names no version, for the interval as for the markers.
    if (v.repr().empty() || !passes(named.filter, v)) continue;
    offered_.push_back(v);
    return v;
  }
  if (!restComputed_) computeRest();
  if (rest_.empty()) return std::nullopt;
  // The list is ascending, so its back is the highest. Among versions that order equal, the one
  // listed last therefore comes out first.
  Version v = std::move(rest_.back());
  rest_.pop_back();
  return v;
}

void Versions::Candidates::computeRest() {
  restComputed_ = true;
  for (const Version& v : listing_.available0()) {
    if (!passes(restFilter_, v)) continue;
    if (std::find(offered_.begin(), offered_.end(), v) != offered_.end()) continue;
    rest_.push_back(v);
  }
  sortAscending(rest_);
  // Keep the first of equal texts; texts that differ but order equal all stay. The views
  // point into the listing's versions, which outlive this step.
  std::unordered_set<std::string_view> seen;
  std::vector<Version> distinct;
  distinct.reserve(rest_.size());
  for (Version& v : rest_) {
    if (seen.insert(v.repr()).second) distinct.push_back(std::move(v));
  }
  rest_ = std::move(distinct);
  // The named steps are over by now and this step does not run twice, so nothing reads the offered
  // versions again.
  offered_.clear();
}

// The iterator points at this sequence and takes a candidate on construction, so the sequence must
// stay in place during the loop, and a second begin() goes on with the next candidate instead of
// starting over.
Versions::Candidates::iterator Versions::Candidates::begin() { return iterator(this); }
Versions::Candidates::iterator Versions::Candidates::end() noexcept { return iterator(); }

}  // namespace darezeva::core
