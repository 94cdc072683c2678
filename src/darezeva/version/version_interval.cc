#include "darezeva/version/version_interval.h"

#include <stdexcept>
#include <utility>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::version {

namespace {

std::int32_t boundHash(const std::optional<Version>& bound) {
  if (!bound) return platform::noneHash();
  return platform::RecordHash("Some").add(bound->hashCode()).result();
}

}  // namespace

const VersionInterval& VersionInterval::zero() {
  static const VersionInterval kZero = [] {
    std::optional<Version> none;
    return VersionInterval(none, none, false, false);
  }();
  return kZero;
}

bool VersionInterval::contains(const Version& version) const {
  if (from_) {
    const int c = from_->compare(version);
    if (!(c < 0 || (c == 0 && fromIncluded_))) return false;
  }
  if (to_) {
    const int c = version.compare(*to_);
    if (!(c < 0 || (c == 0 && toIncluded_))) return false;
  }
  return true;
}

bool VersionInterval::isValid() const {
  if (from_ && to_) {
    const int c = from_->compare(*to_);
    if (!(c < 0 || (c == 0 && fromIncluded_ && toIncluded_))) return false;
  }
  if (!from_ && fromIncluded_) return false;
  if (!to_ && toIncluded_) return false;
  return true;
}

std::optional<VersionInterval> VersionInterval::merge(const VersionInterval& other) const {
  std::optional<Version> from;
  bool fromIncluded = false;
  if (from_ && other.from_) {
    const int c = from_->compare(*other.from_);
    if (c < 0) {
      from = other.from_;
      fromIncluded = other.fromIncluded_;
    } else if (c > 0) {
      from = from_;
      fromIncluded = fromIncluded_;
    } else {
      from = from_;
      fromIncluded = fromIncluded_ && other.fromIncluded_;
    }
  } else if (from_) {
    from = from_;
    fromIncluded = fromIncluded_;
  } else if (other.from_) {
    from = other.from_;
    fromIncluded = other.fromIncluded_;
  }

  std::optional<Version> to;
  bool toIncluded = false;
  if (to_ && other.to_) {
    const int c = to_->compare(*other.to_);
    if (c < 0) {
      to = to_;
      toIncluded = toIncluded_;
    } else if (c > 0) {
      to = other.to_;
      toIncluded = other.toIncluded_;
    } else {
      to = to_;
      toIncluded = toIncluded_ && other.toIncluded_;
    }
  } else if (to_) {
    to = to_;
    toIncluded = toIncluded_;
  } else if (other.to_) {
    to = other.to_;
    toIncluded = other.toIncluded_;
  }

  VersionInterval result(std::move(from), std::move(to), fromIncluded, toIncluded);
  if (!result.isValid()) return std::nullopt;
  return result;
}

std::string VersionInterval::repr() const {
  std::string out(fromIncluded_ ? "[" : "(");
  if (from_) out += from_->repr();
  out += ',';
  if (to_) out += to_->repr();
  out += toIncluded_ ? ']' : ')';
  return out;
}

std::int32_t VersionInterval::hashCode() const {
  return platform::RecordHash(kRecordName)
      .add(boundHash(from_))
      .add(boundHash(to_))
      .addBool(fromIncluded_)
      .addBool(toIncluded_)
      .result();
}

std::string VersionInterval::toString() const {
  return platform::printRecord(kRecordName, from_, to_, fromIncluded_, toIncluded_);
}

std::any VersionInterval::element(std::size_t index) const {
  switch (index) {
    case 0:
      return from_;
    case 1:
      return to_;
    case 2:
      return fromIncluded_;
    case 3:
      return toIncluded_;
    default:
      throw std::out_of_range(std::to_string(index));
  }
}

std::ostream& operator<<(std::ostream& out, const VersionInterval& interval) {
  return out << interval.toString();
}

}  // namespace darezeva::version
