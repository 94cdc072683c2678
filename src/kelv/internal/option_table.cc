#include "kelv/internal/option_table.h"

#include <charconv>

#include "kelv/api/json_formatters.h"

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
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

std::optional<std::int32_t> readInteger(std::string_view text) {
  std::int32_t v = 0;
  const char* first = text.data();
  if (!text.empty() && text.front() == '+') ++first;
  const char* last = text.data() + text.size();
  if (first == last || (first != text.data() && *first == '-')) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

}  // namespace kelv::internal
