// A secret text that never shows itself.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/record.h"

namespace darezeva::credentials {

// Two passwords are equal when their texts are; every password prints as "****" and
// hashes like that text, so neither a printed form nor a hash tells passwords apart.
class Password {
 public:
  explicit Password(std::string value) : value_(std::move(value)) {}

  const std::string& value() const noexcept { return value_; }

  // textHash("****"), the same for every password.
  std::int32_t hashCode() const noexcept;
  static std::string toString() { return "****"; }
  friend bool operator==(const Password&, const Password&) = default;

  static constexpr std::string_view productPrefix() { return "Password"; }
  static constexpr int productArity() { return 1; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, value_);
  }

 private:
  std::string value_;
};

std::ostream& operator<<(std::ostream& out, const Password& password);

}  // namespace darezeva::credentials
