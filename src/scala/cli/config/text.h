// Small text helpers of the configuration database.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scala::cli::config {

// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD.
[[nodiscard]] std::string decodeUtf8Lossy(std::string_view bytes);

// The texts in order with `separator` between each two.
[[nodiscard]] std::string joinTexts(const std::vector<std::string>& texts,
                                    std::string_view separator);

}  // namespace scala::cli::config
