// Repository credentials written as text, one credential a line:
//
//   host[(realm)] user:password
//
// the host of letters, digits, "." and "-" (possibly empty), the realm in parentheses
// right after it, then one or more blanks, the user (not starting with a blank or ":",
// holding no ":", blanks allowed) and, after the first ":", the password (anything, ":"
// and blanks included, possibly empty). Leading space characters of a line are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/util/either.h"
#include "darezeva/util/validation_nel.h"

namespace darezeva::parse {

class CredentialsParser {
 public:
  CredentialsParser() = delete;

  // The credentials of one line (optional, applied automatically, "http" allowed, not
  // passed on redirects), or "Malformed credentials" (the line is never repeated, as it
  // holds a password).
  [[nodiscard]] static util::Either<std::string, credentials::DirectCredentials> parse(
      std::string_view line);

  // The credentials of every non-blank line of `text` (lines end at "\n", "\r" or
  // "\r\n"; leading Unicode space separators are dropped, tabs are not), in line order;
  // or one "Malformed credentials" per malformed line, in line order.
  [[nodiscard]] static util::ValidationNel<std::string, std::vector<credentials::DirectCredentials>>
  parseSeq(std::string_view text);
};

}  // namespace darezeva::parse
