// The failure of an XML parse: the parser's message and the position of the error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace darezeva::core::compatibility {

// Raised by the event parse for a document that is not well-formed, refers to an entity
// it does not declare, or names an external DTD; raised by the tree parse instead of its
// error text when the throw-exceptions switch is on. Lines and columns count from 1,
// columns in characters.
class XmlParseError : public std::runtime_error {
 public:
  XmlParseError(std::string message, std::int64_t line, std::int64_t column);

  // The parser's own message ("mismatched tag").
  const std::string& message() const noexcept { return message_; }
  std::int64_t line() const noexcept { return line_; }
  std::int64_t column() const noexcept { return column_; }

  // "XmlParseError: line 3, column 5: mismatched tag".
  std::string toString() const;

 private:
  std::string message_;
  std::int64_t line_;
  std::int64_t column_;
};

}  // namespace darezeva::core::compatibility
