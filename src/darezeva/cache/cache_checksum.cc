/*
 * Checksum text and raw digests both end up here as one canonical hexadecimal string, so that
 * comparing two values is a plain string comparison. Content of a raw digest's size is converted
 * byte by byte; other content is split into lines and goes through successively looser readings,
 * each of which builds a list of candidates and hands it to the same search. The first candidate
 * that passes ends the work, so the order of the readings and of the lines decides which value is
 * returned.
 */
#include "darezeva/cache/cache_checksum.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/unicode.h"
#include "platform/utf16.h"

namespace darezeva::cache {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
// The sizes of MD5, SHA-1, SHA-256 and SHA-512 digests in hexadecimal digits.
constexpr std::array<std::size_t, 4> kAcceptedLengths = {32, 40, 64, 128};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The defaulted equality of ChecksumValue compares these strings, so "00ff" and "ff" must both
// become "ff". Text that is empty or all zeros has no other digit to keep and becomes "0".
std::string withoutLeadingZeros(std::string hex) {
  const std::size_t first = hex.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  hex.erase(0, first);
  return hex;
}

// "a\r\nb" gives two lines, not three, because the line feed after a carriage return is skipped.
// Empty lines in the middle are kept, but a final line break adds no empty line after it.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::string> tokens(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

bool isHexToken(std::string_view token) {
  return std::all_of(token.begin(), token.end(),
                     [](char c) { return kHexDigits.find(c) != std::string_view::npos; });
}

// The lower-case hexadecimal form of an accepted candidate, or nothing.
std::optional<std::string> candidateHex(std::string_view candidate) {
  std::string hex;
  bool accepted = true;
  // The visitor cannot stop the iteration, so the flag turns the remaining units into no-ops. Each
  // accepted unit adds exactly one character, which makes the size of `hex` the length in UTF-16
  // units checked below.
  platform::forEachUtf16Unit(candidate, [&](char16_t unit) {
    if (!accepted) return;
    if (unit >= u'a' && unit <= u'f') {
      hex += static_cast<char>(unit);
    } else if (const int digit = platform::digitValue(unit); digit >= 0) {
      hex += kHexDigits[static_cast<std::size_t>(digit)];
    } else {
      accepted = false;
    }
  });
  if (!accepted) return std::nullopt;
  if (std::find(kAcceptedLengths.begin(), kAcceptedLengths.end(), hex.size()) ==
      kAcceptedLengths.end()) {
    return std::nullopt;
  }
  return hex;
}

}  // namespace

ChecksumValue::ChecksumValue(std::string hex) : hex_(withoutLeadingZeros(std::move(hex))) {}

ChecksumValue ChecksumValue::fromBytes(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the unsigned conversion, a byte above 0x7F could be negative where char is signed,
    // and the shift would index outside the digit table.
    const auto byte = static_cast<std::uint8_t>(c);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xF];
  }
  return ChecksumValue(std::move(hex));
}

std::optional<ChecksumValue> CacheChecksum::parseRawChecksum(std::string_view content) {
  // No textual checksum is lost by testing the size first: the shortest accepted one has 32 digits
  // and so needs at least 32 bytes.
  if (content.size() == 16 || content.size() == 20) return ChecksumValue::fromBytes(content);
  const std::vector<std::string> lines = splitLines(content);
  if (auto value = parseChecksumLine(lines)) return value;
  return parseChecksumAlternative(lines);
}

std::optional<ChecksumValue> CacheChecksum::parseChecksumLine(std::span<const std::string> lines) {
  std::vector<std::string> candidates;
  candidates.reserve(lines.size());
  for (const std::string& line : lines) {
    std::string lower = platform::toLowerCase(line);
    // Digits written in groups, as in "ABCD 1234", become one candidate, "abcd1234". A file name
    // on the same line is glued on as well, which makes the candidate fail and leaves the line to
    // parseChecksumAlternative.
    std::erase_if(lower, isBlank);
    candidates.push_back(std::move(lower));
  }
  return findChecksum(candidates);
}

std::optional<ChecksumValue> CacheChecksum::parseChecksumAlternative(
    std::span<const std::string> lines) {
  std::vector<std::vector<std::string>> lineTokens;
  lineTokens.reserve(lines.size());
  std::vector<std::string> all;
  for (const std::string& line : lines) {
    lineTokens.push_back(tokens(platform::toLowerCase(line)));
    all.insert(all.end(), lineTokens.back().begin(), lineTokens.back().end());
  }
  // Whole tokens of all the lines are tried before any joining, so a complete value on a later
  // line wins over digit groups on an earlier one.
  if (auto value = findChecksum(all)) return value;
  std::vector<std::string> joined;
  for (const std::vector<std::string>& line : lineTokens) {
    std::string groups;
    for (const std::string& token : line) {
      if (isHexToken(token)) groups += token;
    }
    joined.push_back(std::move(groups));
  }
  return findChecksum(joined);
}

std::optional<ChecksumValue> CacheChecksum::findChecksum(std::span<const std::string> candidates) {
  for (const std::string& candidate : candidates) {
    if (auto hex = candidateHex(candidate)) return ChecksumValue(std::move(*hex));
  }
  return std::nullopt;
}

std::vector<std::string> CacheChecksum::actualChecksums(
    std::span<const std::optional<std::string>> checksums) {
  std::vector<std::string> out;
  for (const std::optional<std::string>& type : checksums) {
    if (type && std::find(out.begin(), out.end(), *type) == out.end()) out.push_back(*type);
  }
  return out;
}

}  // namespace darezeva::cache
