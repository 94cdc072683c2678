// The version test and the colours of the resolver's conflict texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "darezeva/version/version.h"
#include "darezeva/version/version_constraint.h"
#include "platform/record.h"

namespace darezeva::util {

class Print {
 public:
  // The three texts a conflict line is coloured with.
  class Colors {
   public:
    Colors(std::string red, std::string yellow, std::string reset)
        : red_(std::move(red)), yellow_(std::move(yellow)), reset_(std::move(reset)) {}

    // ESC "[31m", ESC "[33m" and ESC "[0m".
    [[nodiscard]] static const Colors& colored();
    // Three empty texts.
    [[nodiscard]] static const Colors& plain();
    // `colored` when `on`, else `plain`.
    [[nodiscard]] static const Colors& of(bool on) { return on ? colored() : plain(); }

    [[nodiscard]] const std::string& red() const noexcept { return red_; }
    [[nodiscard]] const std::string& yellow() const noexcept { return yellow_; }
    [[nodiscard]] const std::string& reset() const noexcept { return reset_; }

    friend bool operator==(const Colors&, const Colors&) = default;
    // The record hash of "Colors" over the three texts.
    [[nodiscard]] std::int32_t hashCode() const noexcept;
    // "Colors(" + red + ", " + yellow + ", " + reset + ")".
    [[nodiscard]] std::string toString() const;

    static constexpr std::string_view productPrefix() { return "Colors"; }
    static constexpr int productArity() { return 3; }
    [[nodiscard]] platform::ProductElement productElement(int n) const {
      return platform::productElementOf(n, red_, yellow_, reset_);
    }

   private:
    std::string red_;
    std::string yellow_;
    std::string reset_;
  };

  // Whether `retained` loosely satisfies `wanted`: lies in its interval when it has one;
  // otherwise has the same first two "."-separated parts as its preferred version (false
  // without one). Looks only at the texts, not at the version items.
  [[nodiscard]] static bool compatibleVersions(const version::VersionConstraint& wanted,
                                               const version::Version& retained);
};

}  // namespace darezeva::util
