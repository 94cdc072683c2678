#include "kelv/internal/option_table.h"

#include "kelv/api/json_formatters.h"
#include "platform/text.h"

namespace kelv::internal {

std::string kebabCase(std::string_view field) {
  std::string out;
  for (const char c : field) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string longNameOf(const OptionEntry& entry) {
  return entry.explicitName.empty() ? kebabCase(entry.field) : std::string(entry.explicitName);
}

std::string_view typeNameOf(Reader r) {
  switch (r) {
    case Reader::kBoolean:
    case Reader::kOptionalBoolean:
      return "bool";
    case Reader::kOptionalInteger:
      return "int";
    case Reader::kMap:
      return "k=v";
    case Reader::kPath:
      return api::JsonFormatters::PathTokensReader::shortName();
    case Reader::kOptionalText:
    case Reader::kList:
      return "str";
    case Reader::kFlag:
    case Reader::kLeftover:
      return "";
  }
  return "";
}

std::optional<bool> readBoolean(std::string_view text) {
  const std::string lower = platform::toLowerAscii(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

std::optional<std::int32_t> readInteger(std::string_view text) {
  return platform::parseDecimal<std::int32_t>(text);
}

}  // namespace kelv::internal
