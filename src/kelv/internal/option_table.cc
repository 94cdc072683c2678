/*
 * Derives the names of option table entries and reads the values given to them. The long name is
 * the explicit one or comes from kebabCase, while answersToLongName makes the same decision
 * without building a string; isKebabCaseOf must therefore keep to kebabCase's rule exactly.
 */
#include "kelv/internal/option_table.h"

#include "kelv/api/json_formatters.h"
#include "platform/text.h"

namespace kelv::internal {

// Only ASCII capitals are changed: "noBuildLock" becomes "no-build-lock".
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

namespace {

// kebabCase(field) == name, letter by letter.
bool isKebabCaseOf(std::string_view field, std::string_view name) {
  std::size_t j = 0;
  for (const char c : field) {
    if (c >= 'A' && c <= 'Z') {
      // The index j never passes name.size(), so the unsigned subtraction cannot wrap; a capital
      // needs two characters left, the dash and the letter.
      if (name.size() - j < 2 || name[j] != '-' || name[j + 1] != static_cast<char>(c - 'A' + 'a')) {
        return false;
      }
      j += 2;
    } else {
      if (j == name.size() || name[j] != c) return false;
      ++j;
    }
  }
  return j == name.size();
}

}  // namespace

bool answersToLongName(const OptionEntry& entry, std::string_view name) {
  // An explicit name shuts out the field name: showVersion answers to "version" alone, while
  // keepGoing answers to "keepGoing" and "keep-going".
  if (!entry.explicitName.empty()) return entry.explicitName == name;
  return entry.field == name || isKebabCaseOf(entry.field, name);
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
  // Reached only by a value outside the enumerators.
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
