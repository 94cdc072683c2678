// A task of a two-sided result: the result type of repository lookups, of the cache's
// fetches and of the download engine's steps. Expected failures travel on its error
// side; failures raised inside the task (not error sides) pass every operation
// unchanged, and no operation turns one into the other.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "darezeva/util/either.h"
#include "darezeva/util/task.h"
#include "platform/hashing.h"

namespace darezeva::util {

template <class E, class A>
class EitherT;

namespace either_t_detail {

template <class R>
struct IsEitherT : std::false_type {};
template <class E, class A>
struct IsEitherT<EitherT<E, A>> : std::true_type {};

}  // namespace either_t_detail

// Every operation builds a new value and runs nothing; the functions given run when
// the resulting task runs, on that run's executor.
template <class E, class A>
class EitherT {
 public:
  using Error = E;
  using Value = A;
  using Result = Either<E, A>;

  explicit EitherT(Task<Result> run) : run_(std::move(run)) {}

  const Task<Result>& run() const noexcept { return run_; }

  // The value side holding `value`.
  static EitherT point(A value) { return EitherT(Task<Result>::point(Result(std::move(value)))); }
  // Lifts a two-sided result.
  struct FromEither {
    static EitherT apply(Result either) { return EitherT(Task<Result>::point(std::move(either))); }
  };

  // The value side replaced by f(value); an error side unchanged.
  template <class F, class B = std::decay_t<std::invoke_result_t<const F&, const A&>>>
  EitherT<E, B> map(F f) const {
    return EitherT<E, B>(run_.map([f = std::move(f)](const Result& r) -> Either<E, B> {
      if (r) return f(*r);
      return std::unexpected(r.error());
    }));
  }
  // On the value side, the outcome of f(value) (an EitherT); an error side is kept
  // without calling f.
  template <class F, class R = std::decay_t<std::invoke_result_t<const F&, const A&>>>
  requires either_t_detail::IsEitherT<R>::value R flatMap(F f)
  const {
    using B = typename R::Value;
    return R(run_.flatMap([f = std::move(f)](const Result& r) {
      if (r) return f(*r).run();
      return Task<Either<E, B>>::point(std::unexpected(r.error()));
    }));
  }
  // The error side replaced by f(error); a value side unchanged.
  template <class F, class E2 = std::decay_t<std::invoke_result_t<const F&, const E&>>>
  EitherT<E2, A> leftMap(F f) const {
    return EitherT<E2, A>(run_.map([f = std::move(f)](const Result& r) -> Either<E2, A> {
      if (r) return *r;
      return std::unexpected(f(r.error()));
    }));
  }
  // On the error side, the outcome of f(error) (an EitherT); a value side is kept
  // without calling f.
  template <class F, class R = std::decay_t<std::invoke_result_t<const F&, const E&>>>
  requires either_t_detail::IsEitherT<R>::value R leftFlatMap(F f)
  const {
    using E2 = typename R::Error;
    return R(run_.flatMap([f = std::move(f)](const Result& r) {
      if (r) return Task<Either<E2, A>>::point(Either<E2, A>(*r));
      return f(r.error()).run();
    }));
  }
  // On the error side, the outcome of `alternative()` (which returns an EitherT and is
  // called only then, the first error being dropped); a value side is kept.
  template <class F, class R = std::decay_t<std::invoke_result_t<const F&>>>
  requires either_t_detail::IsEitherT<R>::value R orElse(F alternative)
  const {
    using E2 = typename R::Error;
    return R(run_.flatMap([alternative = std::move(alternative)](const Result& r) {
      if (r) return Task<Either<E2, A>>::point(Either<E2, A>(*r));
      return alternative().run();
    }));
  }

  // Equal when the tasks are (the very same function).
  friend bool operator==(const EitherT& a, const EitherT& b) noexcept { return a.run_ == b.run_; }
  std::int32_t hashCode() const noexcept {
    return platform::RecordHash("EitherT").add(run_.hashCode()).result();
  }
  // "EitherT(Task(...))".
  std::string toString() const { return "EitherT(" + run_.toString() + ")"; }

 private:
  Task<Result> run_;
};

}  // namespace darezeva::util
