/*
 * Orders versions by items cut from their text, while equality and hashing stay on the text
 * itself. Copies of a version share a Rep, which fills its item list and its hash on first use. A
 * comparison takes both lists without their build metadata, evens out the numeric prefixes with
 * zeros seen through a view, and walks the items in step until one pair differs. The static list
 * comparisons run the same walk over plain vectors, where nothing has been worked out beforehand.
 */
#include "darezeva/version/version.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/utf16.h"

namespace darezeva::version {

namespace {

using Item = Version::Item;

// Min and Max count here although Item::isNumeric leaves them out, so padding zeros go in after
// them as well.
bool inNumericPrefix(const Item& item) noexcept {
  switch (item.kind()) {
    case Item::Kind::Number:
    case Item::Kind::BigNumber:
    case Item::Kind::Min:
    case Item::Kind::Max:
      return true;
    default:
      return false;
  }
}

std::size_t numericPrefix(const Item* items, std::size_t n) noexcept {
  std::size_t p = 0;
  while (p < n && inNumericPrefix(items[p])) ++p;
  return p;
}

// A version's items with what every comparison needs from them, worked out once. The
// tokenizer only ever puts build metadata last, so the items that count in the order
// are a prefix of the list.
// Short lists (the common case) are held inline, so a comparison reaches the items
// without a further pointer.
struct ItemList {
  static constexpr std::size_t kInline = 6;

  explicit ItemList(std::vector<Item> list) : count(list.size()) {
    if (count <= kInline) {
      std::move(list.begin(), list.end(), inlineItems.begin());
      data = inlineItems.data();
    } else {
      overflow = std::move(list);
      data = overflow.data();
    }
    // For the items 1, 0, rc and a closing build metadata item, count is 4, ordered is 3 and
    // prefix is 2.
    ordered = count;
    if (ordered > 0 && data[ordered - 1].kind() == Item::Kind::BuildMetadata) --ordered;
    prefix = numericPrefix(data, ordered);
  }
  // A copy's data would still point into the source's inlineItems. Declaring this also rules out
  // an implicit move, so itemList has to return the list as a fresh temporary, which is built in
  // place.
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  std::span<const Item> items() const noexcept { return {data, count}; }

  const Item* data;
  std::size_t count;
  std::size_t ordered;  // items before the build metadata
  std::size_t prefix;   // leading numeric items among those
  std::array<Item, kInline> inlineItems;
  std::vector<Item> overflow;
};

}  // namespace

struct Version::Rep {
  explicit Rep(std::string t) : text(std::move(t)) {}
  std::string text;
  platform::RacyLazy<ItemList> items;
  platform::OnceValue<std::int32_t> hash;
};

namespace {

// One lasting item, because PaddedList hands out references and a local zero would be gone by the
// time it is read.
const Item& zeroItem() {
  static const Item kZero = Item::Number(0);
  return kZero;
}

// A list seen with `pad` zeros inserted after its first `prefix` items, without copying.
struct PaddedList {
  const Item* items;
  std::size_t count;
  std::size_t prefix;
  std::size_t pad;

  std::size_t size() const noexcept { return count + pad; }
  // Items 1, rc with prefix 1 and pad 2 read as 1, 0, 0, rc: index 3 lies past the zeros and maps
  // back to items[1].
  const Item& operator[](std::size_t i) const noexcept {
    if (i < prefix) return items[i];
    if (i < prefix + pad) return zeroItem();
    return items[i - pad];
  }
};

int compareLists(const PaddedList& a, const PaddedList& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int c = a[i].compare(b[i]);
    if (c != 0) return c;
  }
  if (a.size() == b.size()) return 0;
  const bool restIsRight = b.size() > common;
  const PaddedList& rest = restIsRight ? b : a;
  for (std::size_t i = common; i < rest.size(); ++i) {
    const int c = rest[i].compareToEmpty();
    // compareToEmpty speaks for the longer list. When that is b, the sign is turned to answer for
    // a: a leftover item in b that gives 1 makes the result -1.
    if (c != 0) return restIsRight ? -c : c;
  }
  return 0;
}

bool hasBuildMetadata(const std::vector<Item>& items) noexcept {
  return std::any_of(items.begin(), items.end(),
                     [](const Item& i) { return i.kind() == Item::Kind::BuildMetadata; });
}

std::vector<Item> withoutBuildMetadata(const std::vector<Item>& items) {
  std::vector<Item> out;
  out.reserve(items.size());
  for (const Item& i : items) {
    if (i.kind() != Item::Kind::BuildMetadata) out.push_back(i);
  }
  return out;
}

// At most one side is padded. With prefixes of 1 and 3, a gets two zeros, so the first items after
// both prefixes meet. The tests also keep the unsigned subtractions from wrapping.
int comparePadded(const Item* a, std::size_t na, std::size_t pa, const Item* b, std::size_t nb,
                  std::size_t pb) {
  return compareLists(PaddedList{a, na, pa, pb > pa ? pb - pa : 0},
                      PaddedList{b, nb, pb, pa > pb ? pa - pb : 0});
}

int listCompareWithoutMetadata(const std::vector<Item>& a, const std::vector<Item>& b) {
  return comparePadded(a.data(), a.size(), numericPrefix(a.data(), a.size()), b.data(), b.size(),
                       numericPrefix(b.data(), b.size()));
}

const ItemList& itemList(const platform::RacyLazy<ItemList>& lazy, const std::string& text) {
  return lazy.get([&text] { return ItemList(Version::items(text)); });
}

}  // namespace

Version::Version() : rep_(emptyRep()) {}

// Empty texts share one Rep, so comparing two empty versions ends at the pointer test without
// tokenizing.
Version::Version(std::string repr)
    : rep_(repr.empty() ? emptyRep() : std::make_shared<const Rep>(std::move(repr))) {}

const std::string& Version::repr() const noexcept { return rep_->text; }

std::span<const Version::Item> Version::items() const {
  return itemList(rep_->items, rep_->text).items();
}

int Version::compare(const Version& other) const {
  if (rep_ == other.rep_) return 0;
  const ItemList& a = itemList(rep_->items, rep_->text);
  const ItemList& b = itemList(other.rep_->items, other.rep_->text);
  return comparePadded(a.data, a.ordered, a.prefix, b.data, b.ordered, b.prefix);
}

bool Version::isEmpty() const {
  // This view spans the whole list, so a build metadata item is tested too, unlike in compare.
  const auto list = items();
  return std::all_of(list.begin(), list.end(), [](const Item& i) { return i.isEmpty(); });
}

std::int32_t Version::hashCode() const {
  const Rep& rep = *rep_;
  return rep.hash.get([&rep] { return platform::textHash(rep.text); });
}

std::string Version::toString() const { return "Version(" + rep_->text + ")"; }

bool Version::operator==(const Version& other) const noexcept {
  return rep_ == other.rep_ || rep_->text == other.rep_->text;
}

platform::ProductElement Version::productElement(int n) const {
  return platform::productElementOf(n, rep_->text);
}

int Version::listCompare(const std::vector<Item>& a, const std::vector<Item>& b) {
  // A caller's list may hold metadata at any position, so the whole list is searched. A filtered
  // copy is made only for a list that has some.
  const bool metaA = hasBuildMetadata(a);
  const bool metaB = hasBuildMetadata(b);
  if (!metaA && !metaB) return listCompareWithoutMetadata(a, b);
  if (metaA && metaB)
    return listCompareWithoutMetadata(withoutBuildMetadata(a), withoutBuildMetadata(b));
  if (metaA) return listCompareWithoutMetadata(withoutBuildMetadata(a), b);
  return listCompareWithoutMetadata(a, withoutBuildMetadata(b));
}

int Version::listCompare0(const std::vector<Item>& a, const std::vector<Item>& b) {
  // With a prefix and pad of 0 the views read the items unchanged; evening out the prefixes is up
  // to the caller.
  return compareLists(PaddedList{a.data(), a.size(), 0, 0}, PaddedList{b.data(), b.size(), 0, 0});
}

std::ostream& operator<<(std::ostream& out, const Version& version) {
  return out << version.toString();
}

const std::shared_ptr<const Version::Rep>& Version::emptyRep() {
  // Built on the first call, so versions created while other static objects are being initialized
  // can already use it.
  static const std::shared_ptr<const Rep> kEmpty = std::make_shared<const Rep>(std::string());
  return kEmpty;
}

}  // namespace darezeva::version
