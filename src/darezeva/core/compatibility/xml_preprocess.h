// The preprocessing that every XML text goes through before it is parsed, as events or
// as a tree: a leading byte-order mark is dropped and the Latin-1 HTML named references
// ("&nbsp;") are rewritten as numeric ones ("&#160;"). The rewriting is purely textual:
// it does not know where comments, CDATA sections or attribute values stand.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace darezeva::core::compatibility {

// The next candidate named reference at or after byte `from`: (index of its "&", index
// just after its ";"), where the name between them is one or more ASCII letters.
// Numeric references, names holding any other character and names cut off by the end of
// the text are not candidates. Nothing when there is none.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> entityIdx(std::string_view text,
                                                                           std::size_t from);

// `text` with one leading U+FEFF removed and each candidate reference replaced by
// Entities::mapFast of it (unknown names, the five XML ones included, stay as written;
// replacements are never rescanned). Returns a view of `text` itself, without a copy, when
// no reference changes (minus the mark, if any); otherwise the result is written into
// `storage` and a view of it is returned. Never fails.
[[nodiscard]] std::string_view substituteEntities(std::string_view text, std::string& storage);

// The preprocessing shared by the event parse and the tree parse: exactly
// substituteEntities.
[[nodiscard]] inline std::string_view xmlPreprocess(std::string_view text, std::string& storage) {
  return substituteEntities(text, storage);
}

}  // namespace darezeva::core::compatibility
