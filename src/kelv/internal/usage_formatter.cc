/*
 * Lays out the help text of a CLI11 command in two columns. make_help puts the program's name and
 * description in front of what listing returns. listing first gathers pairs of name and
 * description, the sorted named options and then the positionals, measures the widest name, and
 * has wrapDoc reflow each description into the columns that remain. No state is kept between
 * calls.
 */
#include "kelv/internal/usage_formatter.h"

#include <algorithm>

namespace kelv::internal {

std::vector<std::string> wrapDoc(std::string_view doc, std::size_t width) {
  std::vector<std::string> lines;
  std::string current;
  std::size_t pos = 0;
  while (pos < doc.size()) {
    while (pos < doc.size() && (doc[pos] == ' ' || doc[pos] == '\n')) ++pos;
    if (pos >= doc.size()) break;
    std::size_t end = pos;
    while (end < doc.size() && doc[end] != ' ' && doc[end] != '\n') ++end;
    const std::string_view word = doc.substr(pos, end - pos);
    pos = end;
    // The 1 is the blank between words: at width 10, "hello" and "four" make exactly 10 and share
    // a line, while "hello" and "world" make 11 and are split. The test for an empty line keeps an
    // overlong first word from pushing a blank line ahead of itself.
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      current.clear();
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string UsageFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  return app->get_name() + app->get_description() + "\nOptions:\n" + listing(app);
}

std::string UsageFormatter::listing(const CLI::App* app) const {
  const auto namedAndListed = [](const CLI::Option* o) {
    return o->get_group() == kListedGroup && !o->get_positional();
  };
  std::vector<const CLI::Option*> named = app->get_options(namedAndListed);
  for (const CLI::App* group :
       app->get_subcommands([](const CLI::App* sub) { return sub->get_name().empty(); })) {
    for (const CLI::Option* o : group->get_options(namedAndListed)) named.push_back(o);
  }
  std::sort(named.begin(), named.end(), [](const CLI::Option* a, const CLI::Option* b) {
    return a->get_lnames().front() < b->get_lnames().front();
  });
  std::vector<std::pair<std::string, std::string>> entries;
  for (const CLI::Option* o : named) {
    // Four blanks take the place of "-x, ", so the long names line up with or without a short one.
    std::string name = o->get_snames().empty() ? "    " : "-" + o->get_snames().front() + ", ";
    name += "--" + o->get_lnames().front();
    if (!o->get_type_name().empty()) name += " <" + o->get_type_name() + ">";
    entries.emplace_back(std::move(name), o->get_description());
  }
  for (const CLI::Option* o : app->get_options([](const CLI::Option* o) {
         return o->get_group() == kListedGroup && o->get_positional();
       })) {
    entries.emplace_back("    <" + o->get_name() + ">...", o->get_description());
  }
  std::size_t column = 0;
  for (const auto& e : entries) column = std::max(column, e.first.size());
  column += 4;  // two blanks before the name, two after the longest one
  std::string out;
  for (const auto& [name, doc] : entries) {
    std::string line = "  " + name;
    const auto docLines = wrapDoc(doc, kUsageWidth - column);
    // A blank description yields no lines; the name then stands alone, without padding.
    if (docLines.empty()) {
      out += line + "\n";
      continue;
    }
    line.append(column - line.size(), ' ');
    for (std::size_t i = 0; i < docLines.size(); ++i) {
      if (i > 0) line = std::string(column, ' ');
      out += line + docLines[i] + "\n";
    }
  }
  return out;
}

}  // namespace kelv::internal
