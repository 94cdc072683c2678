// Repair of texts that claim to be UTF-8 but are not (a POM saved in Latin-1, a truncated
// download): every malformed byte sequence becomes U+FFFD, so such a text can still be
// parsed and its readable parts used.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` itself when it is well-formed UTF-8 (no copy); otherwise the text with each
// malformed sequence replaced by U+FFFD (split as decodeUtf8 splits them), written into
// `storage` and returned as a view of it. An encoded U+FFFD is kept as it is.
[[nodiscard]] std::string_view wellFormedUtf8(std::string_view text, std::string& storage);

}  // namespace platform
