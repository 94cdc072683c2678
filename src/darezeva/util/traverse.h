// Applying a fallible function to each element of a sequence, stopping at the first
// failure.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>
#include <vector>

namespace darezeva::util {

class Traverse {
 public:
  Traverse() = delete;

  // f applied to the elements in order (f returns std::expected<T, E>): the first error,
  // after which f is not applied to the elements that follow it, or the values in the
  // order of the elements.
  template <class Range, class F>
  [[nodiscard]] static auto eitherTraverse(const Range& elements, F&& f) {
    using Result = std::remove_cvref_t<decltype(f(*std::begin(elements)))>;
    using Value = typename Result::value_type;
    using Error = typename Result::error_type;
    std::vector<Value> values;
    for (const auto& element : elements) {
      Result r = f(element);
      if (!r) return std::expected<std::vector<Value>, Error>(std::unexpect, std::move(r).error());
      values.push_back(std::move(r).value());
    }
    return std::expected<std::vector<Value>, Error>(std::move(values));
  }
};

}  // namespace darezeva::util
