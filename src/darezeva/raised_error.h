// How the errors of the resolution front end travel as the failure of a task. Those
// errors are shared values (the very error a step made is handed on, never a copy), while
// a task's failure is an exception; RaisedError is that exception, carrying the error by
// pointer, and the blocking entry points take it apart again.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "darezeva/util/either.h"
#include "darezeva/util/task.h"
#include "platform/executor.h"

namespace darezeva {

// The failure of a task that holds `error`; its message is the error's printed form
// (full type name, ": " and message). E is the family the catching party looks for:
// error::ResolutionError, error::FetchError or error::conflict::UnsatisfiedRule.
template <class E>
class RaisedError final : public std::runtime_error {
 public:
  explicit RaisedError(std::shared_ptr<const E> error)
      : std::runtime_error(error->toString()), error_(std::move(error)) {}

  [[nodiscard]] const std::shared_ptr<const E>& error() const noexcept { return error_; }

 private:
  std::shared_ptr<const E> error_;
};

// A task failure carrying `error`.
template <class E>
[[nodiscard]] std::exception_ptr raised(std::shared_ptr<const E> error) {
  return std::make_exception_ptr(RaisedError<E>(std::move(error)));
}

// Runs `task` on `executor` and answers its value, or the error of type E it raised as a
// RaisedError<E>; any other failure is raised to the caller. With `joining`, the calling
// thread takes part in the run (Task::unsafeRunJoining) instead of only waiting for it.
template <class E, class T>
[[nodiscard]] util::Either<std::shared_ptr<const E>, T> eitherRaised(const util::Task<T>& task,
                                                                     platform::Executor& executor,
                                                                     bool joining = false) {
  using Out = util::Either<std::shared_ptr<const E>, T>;
  const util::Task<Out> outcome =
      task.map([](const T& value) { return Out(value); })
          .handle([](const std::exception_ptr& failure) -> std::optional<Out> {
            try {
              std::rethrow_exception(failure);
            } catch (const RaisedError<E>& e) {
              return std::unexpected(e.error());
            } catch (...) {
              return std::nullopt;
            }
          });
  return joining ? outcome.unsafeRunJoining(executor) : outcome.unsafeRun(executor);
}

}  // namespace darezeva
