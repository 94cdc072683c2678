// The layout of the option listings: options sorted by long name, each documentation beside
// its name, at most 100 columns; only the options of the listed group are shown.
#pragma once

#include "kelv/internal/option_parser.h"
#include <string>
#include <string_view>
#include <vector>

namespace kelv::internal {

// Total width of the usage texts.
inline constexpr std::size_t kUsageWidth = 100;

// The parser's group of the listed options; the others stand in a group no listing shows.
inline constexpr std::string_view kListedGroup = "Options";
inline constexpr std::string_view kUnlistedGroup = "Unlisted";
// The name of the parser's option groups, which hold the named options (the listing
// takes the options of the command and of those groups alike).
inline constexpr std::string_view kOptionGroupName = "Named";

// Word-wraps one documentation text into `width` columns. The texts carry line breaks and
// indentation laid out for another column; their words are reflowed as one paragraph (a word
// longer than `width` stands alone on its line).
std::vector<std::string> wrapDoc(std::string_view doc, std::size_t width);

class UsageFormatter : public CLI::Formatter {
 public:
  // The program name, its documentation, "\nOptions:\n" and the listing.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override;
  // One entry per listed option, then the task arguments.
  std::string listing(const CLI::App* app) const;
};

}  // namespace kelv::internal
