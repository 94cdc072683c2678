// Results that hold either a non-empty list of errors or a value, and accumulate errors
// when combined: the result type of the string parsers and of parameter validation.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "darezeva/util/either.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::util {

namespace validation_detail {

// The hash of a field: its hashCode(), the text hash, an integer itself, or the
// sequence and tuple hashes of their elements.
template <class T>
std::int32_t valueHash(const T& value) {
  if constexpr (requires { value.hashCode(); }) {
    return value.hashCode();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return platform::textHash(std::string_view(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return platform::hashBool(value);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int32_t>(value);
  } else if constexpr (requires {
                         value.begin();
                         value.end();
                       }) {
    return platform::murmur3::seqHash(value, [](const auto& e) { return valueHash(e); });
  } else {
    return std::apply(
        [](const auto&... fields) {
          return platform::murmur3::productHash(platform::murmur3::kProductSeed,
                                                {valueHash(fields)...});
        },
        value);
  }
}

}  // namespace validation_detail

// An ordered list that holds at least one element.
template <class E>
class NonEmptyList {
 public:
  explicit NonEmptyList(E head, std::vector<E> tail = {}) {
    items_.reserve(tail.size() + 1);
    items_.push_back(std::move(head));
    for (E& e : tail) items_.push_back(std::move(e));
  }
  // Raises std::invalid_argument for an empty list.
  static NonEmptyList fromVector(std::vector<E> items) {
    if (items.empty()) throw std::invalid_argument("a non-empty list cannot be empty");
    return NonEmptyList(std::move(items), 0);
  }

  const E& head() const noexcept { return items_.front(); }
  const std::vector<E>& toVector() const noexcept { return items_; }
  std::size_t size() const noexcept { return items_.size(); }

  friend bool operator==(const NonEmptyList&, const NonEmptyList&) = default;
  std::int32_t hashCode() const { return validation_detail::valueHash(items_); }
  // "NonEmptyList(a, b)".
  std::string toString() const { return platform::printedSequence("NonEmptyList", items_); }

 private:
  NonEmptyList(std::vector<E> items, int) : items_(std::move(items)) {}

  std::vector<E> items_;
};

template <class E, class A>
class ValidationNel {
 public:
  using Error = E;
  using Value = A;
  using Result = Either<NonEmptyList<E>, A>;

  explicit ValidationNel(Result either) : either_(std::move(either)) {}

  const Result& either() const noexcept { return either_; }
  bool isSuccess() const noexcept { return either_.has_value(); }

  // The value replaced by f(value); errors unchanged, f not called.
  template <class F, class B = std::decay_t<std::invoke_result_t<const F&, const A&>>>
  ValidationNel<E, B> map(const F& f) const {
    if (either_) return ValidationNel<E, B>::SuccessBuilder::apply(f(*either_));
    return ValidationNel<E, B>(std::unexpected(either_.error()));
  }

  // The three values in order when all three succeeded; else the errors of this, then
  // of `second`, then of `third`, each in its own order.
  template <class B, class C>
  ValidationNel<E, std::tuple<A, B, C>> zip(const ValidationNel<E, B>& second,
                                            const ValidationNel<E, C>& third) const {
    using Out = ValidationNel<E, std::tuple<A, B, C>>;
    if (either_ && second.either() && third.either()) {
      return Out::SuccessBuilder::apply(
          std::tuple<A, B, C>(*either_, *second.either(), *third.either()));
    }
    std::vector<E> errors;
    const auto append = [&errors](const auto& v) {
      if (!v.either()) {
        const auto& more = v.either().error().toVector();
        errors.insert(errors.end(), more.begin(), more.end());
      }
    };
    append(*this);
    append(second);
    append(third);
    return Out(std::unexpected(NonEmptyList<E>::fromVector(std::move(errors))));
  }

  // An error side becomes the one-error list; a value side the same value.
  static ValidationNel fromEither(const Either<E, A>& either) {
    if (either) return SuccessBuilder::apply(*either);
    return FailureBuilder::apply(either.error());
  }

  struct SuccessBuilder {
    static ValidationNel apply(A value) { return ValidationNel(Result(std::move(value))); }
  };
  struct FailureBuilder {
    static ValidationNel apply(E error) {
      return ValidationNel(std::unexpected(NonEmptyList<E>(std::move(error))));
    }
  };
  struct FailuresBuilder {
    // The list `first`, then `further` in order.
    template <class... Es>
    static ValidationNel apply(E first, Es&&... further) {
      std::vector<E> rest;
      rest.reserve(sizeof...(further));
      (rest.emplace_back(std::forward<Es>(further)), ...);
      return ValidationNel(std::unexpected(NonEmptyList<E>(std::move(first), std::move(rest))));
    }
  };

  friend bool operator==(const ValidationNel&, const ValidationNel&) = default;
  // 17/37 record hash of "ValidationNel" over the product hash of its side, "Left"
  // (errors) or "Right" (value).
  std::int32_t hashCode() const {
    const std::int32_t side =
        either_ ? platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Right",
                                                      {validation_detail::valueHash(*either_)})
                : platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Left",
                                                      {either_.error().hashCode()});
    return platform::RecordHash("ValidationNel").add(side).result();
  }
  // "ValidationNel(Left(NonEmptyList(e1, e2)))" or "ValidationNel(Right(value))".
  std::string toString() const { return "ValidationNel(" + printedEither(either_) + ")"; }

 private:
  Result either_;
};

}  // namespace darezeva::util
