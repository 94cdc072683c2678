// Versions and their order.
//
// A Version is a cheap handle to a shared, immutable text. Equality and hashing are on
// the text alone; the order works on comparison items that the tokenizer cuts from the
// text on first use. So "1.0" and "1.0.0" are equal in the order (compare gives 0) but
// are different values. Texts are UTF-8; classes, lower-casing, hashing and the text
// comparison of tags work on UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/version/big_natural.h"
#include "platform/lazy.h"
#include "platform/record.h"

namespace darezeva::version {

class Version {
 public:
  class Item;
  class Tokenizer;

  // Any text is a version; nothing is checked or computed here. Copies share one
  // representation; a moved-from version may only be assigned to or destroyed.
  Version();
  explicit Version(std::string repr);
  explicit Version(std::string_view repr) : Version(std::string(repr)) {}
  explicit Version(const char* repr) : Version(std::string(repr)) {}

  // The text exactly as received.
  const std::string& repr() const noexcept;

  // The comparison items, tokenized on first use and kept (the view stays valid while
  // any copy of this version lives). Lock-free: concurrent first users may each
  // tokenize; one complete list is published and reused.
  std::span<const Item> items() const;

  // Negative, 0 or positive as this version is below, equal in the order to, or above
  // the other. -1/0/1 except when two tags of the unknown level decide (their text
  // comparison's own value is returned).
  int compare(const Version& other) const;
  int compareTo(const Version& other) const { return compare(other); }

  // True when every item compares equal to a missing item (the empty text, "0", "ga").
  bool isEmpty() const;

  // The 31-polynomial hash of the text's UTF-16 units, computed once.
  std::int32_t hashCode() const;
  // "Version(" + text + ")".
  std::string toString() const;
  // Textual equality (case counts).
  bool operator==(const Version& other) const noexcept;

  static constexpr std::string_view productPrefix() noexcept { return "Version"; }
  static constexpr int productArity() noexcept { return 1; }
  // Element 0 is repr (a std::string); any other position throws std::out_of_range.
  platform::ProductElement productElement(int n) const;

  // The comparison items of any text (never empty).
  static std::vector<Item> items(std::string_view text);
  // The order of two item lists (build metadata dropped, numeric prefixes padded).
  static int listCompare(const std::vector<Item>& a, const std::vector<Item>& b);
  // The item-by-item comparison of two lists whose numeric prefixes have equal length.
  static int listCompare0(const std::vector<Item>& a, const std::vector<Item>& b);

 private:
  struct Rep;
  // The one representation shared by every version of the empty text.
  static const std::shared_ptr<const Rep>& emptyRep();
  std::shared_ptr<const Rep> rep_;
};

// One comparison item: a small tagged value. Copies are cheap (texts and big numbers
// are shared). Items are immutable; a tag's level is looked up once, under its own lock.
class Version::Item {
 public:
  enum class Kind : std::uint8_t { Min, Tag, Number, BigNumber, BuildMetadata, Max };

  // The level of every tag word that is not in the level table.
  static constexpr std::int32_t kOtherLevel = -5;

  // Number(0).
  Item() noexcept : kind_(Kind::Number) {}

  static Item Min() noexcept { return Item(Kind::Min); }
  static Item Max() noexcept { return Item(Kind::Max); }
  static Item Number(std::int32_t value) noexcept {
    Item item(Kind::Number);
    item.number_ = value;
    return item;
  }
  static Item BigNumber(BigNatural value);
  // A tag keeps its text as given (the tokenizer lower-cases before).
  static Item Tag(std::string value);
  static Item BuildMetadata(std::string value);

  Kind kind() const noexcept { return kind_; }
  // Number or BigNumber.
  bool isNumeric() const noexcept { return kind_ == Kind::Number || kind_ == Kind::BigNumber; }
  // The value of a Number (0 for other kinds).
  std::int32_t numberValue() const noexcept { return number_; }
  // The value of a BigNumber (zero for other kinds).
  const BigNatural& bigNumberValue() const noexcept;
  // The text of a Tag or BuildMetadata (empty for other kinds).
  const std::string& text() const noexcept;

  // Tags only: the level of the word (0 for items of other kinds).
  std::int32_t level() const;
  bool isPreRelease() const { return level() < 0; }
  // Tags only: by level, then, for two unknown words, case-insensitively by text.
  int compareTag(const Item& other) const;

  int compare(const Item& other) const;
  int compareTo(const Item& other) const { return compare(other); }
  // How the item compares with a missing item: -1, 0 or 1.
  int compareToEmpty() const;
  // The rank of the item's kind.
  int order() const noexcept;
  bool isEmpty() const { return compareToEmpty() == 0; }

  std::int32_t hashCode() const;
  // "Number(1)", "BigNumber(12345678901)", "Tag(rc)", "BuildMetadata(x)", "Min", "Max".
  std::string toString() const;
  // Same kind and equal value; a Number never equals a BigNumber.
  bool operator==(const Item& other) const noexcept;

  // The level table lookup (exact, case-sensitive).
  static std::int32_t levelOf(std::string_view word) noexcept;

 private:
  struct Payload;
  explicit Item(Kind kind) noexcept : kind_(kind) {}

  Kind kind_;
  std::int32_t number_ = 0;
  std::shared_ptr<const Payload> payload_;
};

// Cuts a text into its first item and (separator, item) pairs.
class Version::Tokenizer {
 public:
  // What stands between two items; steers the tokenizer only, never the order.
  enum class Separator : std::uint8_t { Dot, Hyphen, Underscore, Plus, None };
  using Pairs = std::vector<std::pair<Separator, Item>>;

  static std::pair<Item, Pairs> apply(std::string_view text);
  // "Dot", "Hyphen", "Underscore", "Plus", "None".
  static std::string_view toString(Separator separator) noexcept;
};

std::ostream& operator<<(std::ostream& out, const Version& version);
std::ostream& operator<<(std::ostream& out, const Version::Item& item);
std::ostream& operator<<(std::ostream& out, Version::Tokenizer::Separator separator);

}  // namespace darezeva::version
