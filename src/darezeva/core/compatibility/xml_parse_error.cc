/*
 * Composes the error's texts: what() puts the position before the message, and toString puts the
 * type name before that.
 */
#include "darezeva/core/compatibility/xml_parse_error.h"

#include <utility>

namespace darezeva::core::compatibility {
namespace {

std::string positioned(const std::string& message, std::int64_t line, std::int64_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

}  // namespace

// The base is initialised first, so positioned reads message before message_ takes it by move.
XmlParseError::XmlParseError(std::string message, std::int64_t line, std::int64_t column)
    : std::runtime_error(positioned(message, line, column)),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

std::string XmlParseError::toString() const { return std::string("XmlParseError: ") + what(); }

}  // namespace darezeva::core::compatibility
