#include "darezeva/core/compatibility/xml_preprocess.h"

#include "darezeva/core/compatibility/entities.h"

namespace darezeva::core::compatibility {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr bool isAsciiLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> entityIdx(std::string_view text,
                                                             std::size_t from) {
  const std::size_t n = text.size();
  for (;;) {
    const std::size_t i = text.find('&', from);
    // A reference needs an ampersand, a letter and a semicolon; every later ampersand
    // is nearer the end still.
    if (i == std::string_view::npos || n < 3 || i > n - 3) return std::nullopt;
    std::size_t j = i + 1;
    while (j < n && isAsciiLetter(text[j])) ++j;
    if (j > i + 1 && j < n && text[j] == ';') return std::pair{i, j + 1};
    from = i + 1;
  }
}

std::string_view substituteEntities(std::string_view text, std::string& storage) {
  const std::size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  // The text is copied only from the first reference that actually changes; a text whose
  // candidates all stay as written ("&amp;") is handed back as it is.
  bool copying = false;
  std::size_t copied = start;
  std::size_t cur = start;
  while (const auto candidate = entityIdx(text, cur)) {
    const auto [from, to] = *candidate;
    cur = to;
    const std::string_view reference = text.substr(from, to - from);
    const std::string_view replacement = Entities::mapFast(reference);
    if (replacement.data() == reference.data()) continue;
    if (!copying) {
      storage.clear();
      storage.reserve(text.size());
      copying = true;
    }
    storage.append(text.substr(copied, from - copied));
    storage.append(replacement);
    copied = to;
  }
  if (!copying) return text.substr(start);
  storage.append(text.substr(copied));
  return storage;
}

}  // namespace darezeva::core::compatibility
