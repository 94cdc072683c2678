// Applying a function to every element of a sequence and collecting the results:
// two-sided results stop at the first error, validations accumulate every error. Both
// run synchronously on the caller's thread; a failure raised by the function reaches
// the caller at once.
#pragma once

#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "darezeva/util/either.h"
#include "darezeva/util/validation_nel.h"

namespace darezeva::util {

struct Traverse {
  template <class T>
  class TraverseOps {
   public:
    explicit TraverseOps(std::span<const T> sequence) : sequence_(sequence) {}

    // The values of f(element) in element order, or the first error; f is not applied
    // after the first error. f returns an Either.
    template <class F, class R = std::decay_t<std::invoke_result_t<const F&, const T&>>>
    Either<typename R::error_type, std::vector<typename R::value_type>> eitherTraverse(
        const F& f) const {
      using Out = Either<typename R::error_type, std::vector<typename R::value_type>>;
      std::vector<typename R::value_type> values;
      values.reserve(sequence_.size());
      for (const T& element : sequence_) {
        R r = f(element);
        if (!r) return std::unexpected(std::move(r).error());
        values.push_back(std::move(*r));
      }
      return Out(std::move(values));
    }

    // The values of f(element) in element order when every element succeeds; else every
    // error of every failing element, in order. f (returning a ValidationNel) is applied
    // to every element.
    template <class F, class R = std::decay_t<std::invoke_result_t<const F&, const T&>>>
    ValidationNel<typename R::Error, std::vector<typename R::Value>> validationNelTraverse(
        const F& f) const {
      using E = typename R::Error;
      using Out = ValidationNel<E, std::vector<typename R::Value>>;
      std::vector<typename R::Value> values;
      std::vector<E> errors;
      for (const T& element : sequence_) {
        R r = f(element);
        if (r.isSuccess()) {
          if (errors.empty()) values.push_back(*r.either());
          continue;
        }
        const std::vector<E>& more = r.either().error().toVector();
        errors.insert(errors.end(), more.begin(), more.end());
      }
      if (!errors.empty()) {
        return Out(std::unexpected(NonEmptyList<E>::fromVector(std::move(errors))));
      }
      return Out::SuccessBuilder::apply(std::move(values));
    }

   private:
    std::span<const T> sequence_;
  };
};

}  // namespace darezeva::util
