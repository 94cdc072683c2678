/*
 * Turns two settings into caps and charges the entries and bytes of an unpacking against them.
 * Both caps go through the same chain of variable, property and default, and the process-wide pair
 * is kept after its first use. In a budget, startEntry must come before the reachData calls of an
 * entry, since it resets the charge those calls build on.
 */
#include "darezeva/cache/unpack_limits.h"

#include <iostream>
#include <optional>
#include <string>

#include "darezeva/cache/unpack_error.h"
#include "platform/environment.h"
#include "platform/system_properties.h"
#include "platform/text.h"

namespace darezeva::cache {
namespace {

std::optional<std::int64_t> positive(const std::optional<std::string>& value,
                                     std::string_view source, std::ostream& warnings) {
  if (!value) return std::nullopt;
  const auto parsed = platform::parseDecimal<std::int64_t>(*value);
  if (parsed && *parsed > 0) return parsed;
  warnings << "Ignoring " << source << "=" << *value << ": not a positive whole number\n";
  return std::nullopt;
}

std::int64_t setting(const platform::Environment& env, const platform::SystemProperties& props,
                     std::string_view variable, std::string_view property, std::int64_t fallback,
                     std::ostream& warnings) {
  // An unusable value in the variable is reported and the search goes on, so the property still
  // gets its turn before the default.
  if (auto v = positive(env.get(variable), variable, warnings)) return *v;
  if (auto v = positive(props.get(property), property, warnings)) return *v;
  return fallback;
}

}  // namespace

UnpackLimits UnpackLimits::fromSettings(const platform::Environment& env,
                                        const platform::SystemProperties& props,
                                        std::ostream& warnings) {
  UnpackLimits limits;
  limits.maxBytes =
      setting(env, props, kMaxBytesVariable, kMaxBytesProperty, kDefaultMaxBytes, warnings);
  limits.maxEntries =
      setting(env, props, kMaxEntriesVariable, kMaxEntriesProperty, kDefaultMaxEntries, warnings);
  return limits;
}

const UnpackLimits& UnpackLimits::process() {
  static const UnpackLimits limits = fromSettings(platform::Environment::process(),
                                                  platform::SystemProperties::global(), std::cerr);
  return limits;
}

void UnpackBudget::startEntry(std::optional<std::int64_t> declaredSize) {
  // Counted before the test: with a cap of 3 the third entry passes and the fourth throws.
  if (++entries_ > limits_.maxEntries) throw UnpackError("Maximum entry count limit reached");
  entryCharged_ = 0;
  if (declaredSize && *declaredSize > 0) reachData(*declaredSize);
}

void UnpackBudget::reachData(std::int64_t end) {
  // Only growth is charged. After 100 declared bytes, reaching 60 costs nothing and reaching 130
  // adds 30.
  if (end <= entryCharged_) return;
  charge(end - entryCharged_);
  entryCharged_ = end;
}

void UnpackBudget::charge(std::int64_t bytes) {
  // Compared before adding: a declared size near the largest value must not wrap around.
  if (bytes > limits_.maxBytes - bytes_) throw UnpackError("Maximum output size limit reached");
  bytes_ += bytes;
}

}  // namespace darezeva::cache
