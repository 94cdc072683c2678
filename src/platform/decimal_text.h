// Fixed-point texts of doubles as the console shows them: a point as the decimal separator
// whatever the locale, and the shown decimals rounded half up on the value's shortest
// round-trip decimal form, so 1.25 gives "1.3" (printf, working on the binary value, may
// give "1.2").
#pragma once

#include <string>

namespace platform {

// `value` with exactly `decimals` digits after the point (none, and no point, for 0):
// the shortest decimal that reads back as `value`, rounded half away from zero at that
// digit. A negative value keeps its sign, also when it rounds to zero ("-0.0"). Not a
// number is "NaN", the infinities "Infinity" and "-Infinity". `decimals` below 0 counts
// as 0.
[[nodiscard]] std::string fixedHalfUp(double value, int decimals);

// The shortest text that reads back as `value`, with ".0" added when it has neither a
// point nor an exponent ("2.0", "0.5", "1e+100"); "NaN", "Infinity" and "-Infinity" for
// the values that are not finite.
[[nodiscard]] std::string shortestDecimal(double value);

}  // namespace platform
