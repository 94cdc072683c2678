// A function value that records compare by identity: copies share one function object,
// two functions are equal only when they are that same object, and the printed form is
// a fixed text, never an address.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace darezeva::util {

template <class Signature>
class SharedFunction;

template <class R, class... Args>
class SharedFunction<R(Args...)> {
 public:
  // Holds `f` as a new function object, unequal to every other.
  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, SharedFunction> &&
           std::is_invocable_r_v<R, const F&, Args...>) explicit SharedFunction(F f)
      : function_(std::make_shared<const std::function<R(Args...)>>(std::move(f))) {}

  R operator()(Args... args) const { return (*function_)(std::forward<Args>(args)...); }

  // Both share one function object.
  [[nodiscard]] bool isSameInstance(const SharedFunction& other) const noexcept {
    return function_ == other.function_;
  }
  friend bool operator==(const SharedFunction& a, const SharedFunction& b) noexcept {
    return a.isSameInstance(b);
  }
  // A hash of the function object's identity: equal for copies, unrelated to the
  // function's behaviour.
  [[nodiscard]] std::int32_t identityHash() const noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(function_.get());
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(address ^ (address >> 32)));
  }
  // "<function>".
  [[nodiscard]] std::string toString() const { return "<function>"; }

 private:
  std::shared_ptr<const std::function<R(Args...)>> function_;
};

}  // namespace darezeva::util
