/*
 * Builds, compares, hashes and prints the items a version is made of: numbers, words, build
 * metadata and the two extremes Min and Max. Small numbers sit in the item itself, while big
 * numbers and texts live in a shared, constant payload. compare handles two numbers or two tags
 * directly; other pairs are first ranked against the empty item and then, on a tie, by a fixed
 * rank of their kinds. Equality and hashing look at kind and content instead, so items that
 * compare as 0 can still be unequal.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "darezeva/version/version.h"
#include "platform/hashing.h"
#include "platform/lazy.h"
#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::version {

// Either text or big carries the content, depending on the kind, and the other stays empty. The
// level is filled in later through a const payload, and only for tags.
struct Version::Item::Payload {
  Payload(std::string t, BigNatural b) : text(std::move(t)), big(std::move(b)) {}
  std::string text;
  BigNatural big;
  platform::OnceValue<std::int32_t> level;
};

namespace {

int sign(std::int64_t v) noexcept { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Gives text() something with static lifetime to refer to when the kind has no text, since it
// returns a reference.
const std::string& emptyText() {
  static const std::string kEmpty;
  return kEmpty;
}

const BigNatural& zeroBig() {
  static const BigNatural kZero;
  return kZero;
}

}  // namespace

Version::Item Version::Item::BigNumber(BigNatural value) {
  Item item(Kind::BigNumber);
  item.payload_ = std::make_shared<const Payload>(std::string(), std::move(value));
  return item;
}

Version::Item Version::Item::Tag(std::string value) {
  Item item(Kind::Tag);
  item.payload_ = std::make_shared<const Payload>(std::move(value), BigNatural());
  return item;
}

Version::Item Version::Item::BuildMetadata(std::string value) {
  Item item(Kind::BuildMetadata);
  item.payload_ = std::make_shared<const Payload>(std::move(value), BigNatural());
  return item;
}

const BigNatural& Version::Item::bigNumberValue() const noexcept {
  // The kind is tested before the payload is touched, because it tells whether the payload holds a
  // big number.
  return kind_ == Kind::BigNumber ? payload_->big : zeroBig();
}

const std::string& Version::Item::text() const noexcept {
  return (kind_ == Kind::Tag || kind_ == Kind::BuildMetadata) ? payload_->text : emptyText();
}

// Ranks well-known words around the empty text at 0: dev, then alpha, beta, rc and snapshot come
// before it, sp and bin after it. Matching is exact and in lower case, so a tag built directly as
// "RC" gets kOtherLevel, while the tokenizer lower-cases its words first. A new word must go under
// the case of its length, or it is never found.
std::int32_t Version::Item::levelOf(std::string_view w) noexcept {
  switch (w.size()) {
    case 0:
      return 0;
    case 1:
      if (w == "a") return -4;
      if (w == "b") return -3;
      break;
    case 2:
      if (w == "ga") return 0;
      if (w == "rc" || w == "cr") return -2;
      if (w == "sp") return 1;
      break;
    case 3:
      if (w == "dev") return -6;
      if (w == "bin") return 1;
      break;
    case 4:
      if (w == "beta") return -3;
      break;
    case 5:
      if (w == "final") return 0;
      if (w == "alpha") return -4;
      break;
    case 8:
      if (w == "snapshot") return -1;
      break;
    default:
      break;
  }
  return kOtherLevel;
}

std::int32_t Version::Item::level() const {
  if (kind_ != Kind::Tag) return 0;
  const Payload& p = *payload_;
  // The level depends on the text alone, which never changes, so the stored result cannot go
  // stale.
  return p.level.get([&p] { return levelOf(p.text); });
}

int Version::Item::compareTag(const Item& other) const {
  const std::int32_t a = level();
  const std::int32_t b = other.level();
  if (a != b) return a < b ? -1 : 1;
  // Only words without a level of their own are compared as text. Known words of one level tie, so
  // "ga" and "final" give 0, as do "rc" and "cr".
  if (a == kOtherLevel) return platform::compareUtf16IgnoreCase(text(), other.text());
  return 0;
}

// Places an item below, level with or above an empty one. Results are cut down to a sign because
// compare sets them side by side across kinds: a tag's level and a number's value share no scale.
int Version::Item::compareToEmpty() const {
  switch (kind_) {
    case Kind::Min:
      return -1;
    case Kind::Tag:
      return sign(level());
    case Kind::Number:
      return sign(number_);
    case Kind::BigNumber:
      return payload_->big.signum();
    case Kind::BuildMetadata:
      return 0;
    case Kind::Max:
      return 1;
  }
  return 1;
}

// Breaks ties between kinds that stand on the same side of the empty item. Min and "rc" both give
// -1 there, and the ranks -8 and -1 then put Min first; Max is kept last in the same way.
int Version::Item::order() const noexcept {
  switch (kind_) {
    case Kind::Min:
      return -8;
    case Kind::Tag:
      return -1;
    case Kind::Number:
    case Kind::BigNumber:
      return 0;
    case Kind::BuildMetadata:
      return 1;
    case Kind::Max:
      return 8;
  }
  return 0;
}

int Version::Item::compare(const Item& other) const {
  // Numbers are compared by value across both kinds, since a BigNumber need not be large: the
  // tokenizer makes one from "0000000005", which must still equal Number 5 in the order.
  if (isNumeric() && other.isNumeric()) {
    if (kind_ == Kind::Number && other.kind_ == Kind::Number) {
      return number_ < other.number_ ? -1 : (number_ > other.number_ ? 1 : 0);
    }
    if (kind_ == Kind::BigNumber && other.kind_ == Kind::BigNumber) {
      return payload_->big.compare(other.payload_->big);
    }
    // The big number is asked to compare itself with the small one, so the sign is turned round to
    // give the receiver's view.
    if (kind_ == Kind::Number) return -other.payload_->big.compare(std::int64_t{number_});
    return payload_->big.compare(std::int64_t{other.number_});
  }
  if (kind_ == Kind::Tag && other.kind_ == Kind::Tag) return compareTag(other);
  // Tag "rc" against Number 0 is settled here, -1 against 0. Tag "sp" against Number 5 ties at 1,
  // and the kind ranks -1 and 0 put the tag first. Two build metadata items tie in both steps, so
  // their texts do not affect the order.
  const int a = compareToEmpty();
  const int b = other.compareToEmpty();
  if (a != b) return a < b ? -1 : 1;
  const int oa = order();
  const int ob = other.order();
  return oa < ob ? -1 : (oa > ob ? 1 : 0);
}

// Covers the same kind and content as operator==, so equal items hash alike. Hashing a tag's level
// instead would be no substitute, as many words share one.
std::int32_t Version::Item::hashCode() const {
  switch (kind_) {
    case Kind::Min:
      return platform::textHash("Min");
    case Kind::Max:
      return platform::textHash("Max");
    case Kind::Number:
      return platform::RecordHash("Number").add(number_).result();
    case Kind::BigNumber:
      return platform::RecordHash("BigNumber").add(payload_->big.hashCode()).result();
    case Kind::Tag:
      return platform::RecordHash("Tag").addText(payload_->text).result();
    case Kind::BuildMetadata:
      return platform::RecordHash("BuildMetadata").addText(payload_->text).result();
  }
  return 0;
}

std::string Version::Item::toString() const {
  switch (kind_) {
    case Kind::Min:
      return "Min";
    case Kind::Max:
      return "Max";
    case Kind::Number:
      return "Number(" + std::to_string(number_) + ")";
    case Kind::BigNumber:
      return "BigNumber(" + payload_->big.toString() + ")";
    case Kind::Tag:
      return "Tag(" + payload_->text + ")";
    case Kind::BuildMetadata:
      return "BuildMetadata(" + payload_->text + ")";
  }
  return {};
}

// Stricter than compare() == 0: "ga" and "final" differ here, and so do a Number and a BigNumber
// of the same value.
bool Version::Item::operator==(const Item& other) const noexcept {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Min:
    case Kind::Max:
      return true;
    case Kind::Number:
      return number_ == other.number_;
    case Kind::BigNumber:
      return payload_->big == other.payload_->big;
    case Kind::Tag:
    case Kind::BuildMetadata:
      return payload_->text == other.payload_->text;
  }
  return false;
}

std::ostream& operator<<(std::ostream& out, const Version::Item& item) {
  return out << item.toString();
}

}  // namespace darezeva::version
