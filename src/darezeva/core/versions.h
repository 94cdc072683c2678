// What one repository knows about the published versions of one module, and the lazy
// candidate sequences that turn a latest marker or an interval into versions, best first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "darezeva/util/date_time.h"
#include "darezeva/version/latest.h"
#include "darezeva/version/version.h"
#include "darezeva/version/version_interval.h"

namespace darezeva::core {

// Time stamps of repository metadata.
using DateTime = util::DateTime;

// An immutable listing: the versions the repository names as latest and as latest
// release, the available versions in the repository's order (duplicates and any order
// allowed) and the metadata's last update. Copies share the list of available versions.
class Versions {
 public:
  using DateTime = core::DateTime;
  class Candidates;

  Versions(version::Version latest0, version::Version release0,
           std::vector<version::Version> available0, std::optional<DateTime> lastUpdated);
  static Versions apply(version::Version latest0, version::Version release0,
                        std::vector<version::Version> available0,
                        std::optional<DateTime> lastUpdated) {
    return Versions(std::move(latest0), std::move(release0), std::move(available0),
                    std::move(lastUpdated));
  }

  const version::Version& latest0() const noexcept { return latest0_; }
  const version::Version& release0() const noexcept { return release0_; }
  const std::vector<version::Version>& available0() const noexcept { return *available0_; }
  const std::optional<DateTime>& lastUpdated() const noexcept { return lastUpdated_; }

  // The first candidate for the marker, or none. Sorts the available versions only when
  // the named latest and release versions are missing or rejected.
  [[nodiscard]] std::optional<version::Version> latest(version::Latest kind) const;
  // The candidates for the marker, best first (one of the three below).
  [[nodiscard]] Candidates candidates(version::Latest kind) const;
  // latest0 and release0 when named (release0 even when equal to latest0), then every
  // other available version, highest first.
  [[nodiscard]] Candidates latestIntegrationCandidates() const;
  // release0 when named, latest0 when named and not a snapshot, then the other available
  // versions that are not snapshots, highest first.
  [[nodiscard]] Candidates latestReleaseCandidates() const;
  // release0 and latest0 when named and stable, then the other stable available
  // versions, highest first.
  [[nodiscard]] Candidates latestStableCandidates() const;
  // release0 when named and inside the interval, then the other available versions
  // inside it, highest first. An empty release0 is never offered: it names no version.
  [[nodiscard]] Candidates candidatesInInterval(const version::VersionInterval& interval) const;

  // Not stable: a text that ends with "SNAPSHOT", holds a letter (Lu, Ll, Lt, Lm, Lo), or
  // has a piece between "." and "-" separators of 6 or more UTF-16 units. The empty text
  // is stable.
  [[nodiscard]] static bool isStable(const version::Version& version);

  // 17/37 record hash over "Versions" and the four fields; computed on every call.
  std::int32_t hashCode() const;
  // "Versions(Version(2.0), Version(1.9), List(Version(1.9), ...), None)".
  std::string toString() const;
  friend bool operator==(const Versions& a, const Versions& b) noexcept;

 private:
  version::Version latest0_;
  version::Version release0_;
  std::shared_ptr<const std::vector<version::Version>> available0_;
  std::optional<DateTime> lastUpdated_;
};

// The candidates of one question to a listing, worked out one at a time as they are
// read: a named version is tested only when the reader reaches it, and the available
// versions are filtered and sorted only when the reader reads past the named ones. Read
// once, front to back, by one thread; it keeps its listing alive.
class Versions::Candidates {
 public:
  class iterator;

  // The next candidate, or none once the sequence is exhausted.
  [[nodiscard]] std::optional<version::Version> next();

  // Whether the available versions have been filtered and sorted (for tests and
  // diagnostics).
  bool restComputed() const noexcept { return restComputed_; }

  // Input iteration over what is left; begin() reads the first remaining candidate.
  iterator begin();
  iterator end() noexcept;

 private:
  friend class Versions;
  // Which test a version must pass to be offered.
  enum class Filter { kAny, kNotSnapshot, kStable, kInInterval };
  struct Named {
    bool release = false;  // release0, else latest0
    Filter filter = Filter::kAny;
  };

  Candidates(Versions listing, std::vector<Named> named, Filter restFilter,
             std::optional<version::VersionInterval> interval)
      : listing_(std::move(listing)),
        named_(std::move(named)),
        restFilter_(restFilter),
        interval_(std::move(interval)) {}

  bool passes(Filter filter, const version::Version& version) const;
  void computeRest();

  Versions listing_;
  std::vector<Named> named_;
  Filter restFilter_;
  std::optional<version::VersionInterval> interval_;
  std::size_t nextNamed_ = 0;
  std::vector<version::Version> offered_;
  // Ascending, one version per text; offered from the back.
  std::vector<version::Version> rest_;
  bool restComputed_ = false;
};

// An input iterator over a candidate sequence; the default-constructed one is the end.
class Versions::Candidates::iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = version::Version;
  using difference_type = std::ptrdiff_t;
  using pointer = const version::Version*;
  using reference = const version::Version&;

  iterator() noexcept = default;

  reference operator*() const noexcept { return *current_; }
  pointer operator->() const noexcept { return &*current_; }
  iterator& operator++() {
    current_ = sequence_->next();
    if (!current_) sequence_ = nullptr;
    return *this;
  }
  iterator operator++(int) {
    iterator previous = *this;
    ++*this;
    return previous;
  }
  // Equal when both are at the end, or both read the same sequence.
  friend bool operator==(const iterator& a, const iterator& b) noexcept {
    return a.sequence_ == b.sequence_;
  }

 private:
  friend class Candidates;
  explicit iterator(Candidates* sequence) : sequence_(sequence) { ++*this; }

  Candidates* sequence_ = nullptr;
  std::optional<version::Version> current_;
};

std::ostream& operator<<(std::ostream& out, const Versions& versions);

}  // namespace darezeva::core
