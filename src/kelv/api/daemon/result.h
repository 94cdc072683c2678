// The outcome of parsing a command line: a success holding the value, or a failure holding an
// error text.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/record.h"
#include "platform/utf16.h"

namespace kelv::api::daemon {

namespace detail {

template <class T>
concept HasHashCode = requires(const T& t) {
  { t.hashCode() } -> std::convertible_to<std::int32_t>;
};

inline std::int32_t valueHash(const std::string& s) noexcept { return platform::textHash(s); }
inline std::int32_t valueHash(bool b) noexcept { return platform::hashBool(b); }
template <std::integral T>
requires(!std::same_as<T, bool>) std::int32_t valueHash(T v)
noexcept { return static_cast<std::int32_t>(v); }
template <HasHashCode T>
std::int32_t valueHash(const T& v) {
  return v.hashCode();
}

}  // namespace detail

template <class T>
class Result {
 public:
  // The parsed value.
  class Success {
   public:
    explicit Success(T value) : value_(std::move(value)) {}
    const T& value() const noexcept { return value_; }

    static constexpr int productArity() { return 1; }
    static constexpr std::string_view productPrefix() { return "Success"; }
    // Field 0, the value; any other position throws std::out_of_range with it in decimal.
    platform::ProductElement productElement(int n) const {
      return platform::productElementOf(n, value_);
    }
    bool operator==(const Success& o) const { return value_ == o.value_; }
    std::int32_t hashCode() const {
      return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, productPrefix(),
                                                 {detail::valueHash(value_)});
    }
    std::string toString() const {
      return std::move(platform::RecordPrinter(productPrefix(), platform::kLauncherSeparator)
                           .field(value_))
          .str();
    }

   private:
    T value_;
  };

  // The error text; the five further fields are fixed to the values below in every failure the
  // launcher makes, and only take part in equality, hashing and printing.
  class Failure {
   public:
    explicit Failure(std::string error) : error_(std::move(error)) {}

    const std::string& error() const noexcept { return error_; }
    // Where the failure happened: always absent here (prints as "null").
    const std::shared_ptr<const std::filesystem::path>& path() const noexcept { return path_; }
    // Position of the offending argument: always -1 here.
    std::int32_t index() const noexcept { return index_; }
    // Texts of the exceptions behind the failure: always empty here.
    const std::vector<std::string>& exception() const noexcept { return exception_; }
    // Prefix of the reporting task: always empty here.
    const std::string& tickerPrefix() const noexcept { return tickerPrefix_; }
    // A further failure: always absent here (prints as "None").
    const std::shared_ptr<const Failure>& next() const noexcept { return next_; }

    static constexpr int productArity() { return 6; }
    static constexpr std::string_view productPrefix() { return "Failure"; }
    // Fields 0 to 5; any other position throws std::out_of_range with it in decimal.
    platform::ProductElement productElement(int n) const {
      return platform::productElementOf(n, error_, path_, index_, exception_, tickerPrefix_, next_);
    }

    bool operator==(const Failure& o) const {
      const bool nextEqual = (!next_ && !o.next_) || (next_ && o.next_ && *next_ == *o.next_);
      const bool pathEqual = (!path_ && !o.path_) || (path_ && o.path_ && *path_ == *o.path_);
      return error_ == o.error_ && pathEqual && index_ == o.index_ && exception_ == o.exception_ &&
             tickerPrefix_ == o.tickerPrefix_ && nextEqual;
    }
    std::int32_t hashCode() const {
      namespace m3 = platform::murmur3;
      const std::int32_t seqHash =
          m3::seqHash(exception_, [](const std::string& e) { return platform::textHash(e); });
      const std::int32_t nextHash = next_ ? m3::someHash(next_->hashCode()) : platform::noneHash();
      return m3::namedProductHash(
          m3::kProductSeed, productPrefix(),
          {platform::textHash(error_), path_ ? platform::textHash(path_->native()) : 0, index_,
           seqHash, platform::textHash(tickerPrefix_), nextHash});
    }
    std::string toString() const {
      return std::move(platform::RecordPrinter(productPrefix(), platform::kLauncherSeparator)
                           .field(error_)
                           .field(path_ ? path_->native() : std::string("null"))
                           .field(index_)
                           .field(exception_)
                           .field(tickerPrefix_)
                           .field(next_ ? "Some(" + next_->toString() + ")" : std::string("None")))
          .str();
    }

   private:
    std::string error_;
    std::shared_ptr<const std::filesystem::path> path_;
    std::int32_t index_ = -1;
    std::vector<std::string> exception_;
    std::string tickerPrefix_;
    std::shared_ptr<const Failure> next_;
  };

  Result(Success s) : v_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
  Result(Failure f) : v_(std::move(f)) {}  // NOLINT(google-explicit-constructor)

  // A Failure holding the error text of an error side, else a Success holding the value.
  static Result fromEither(std::expected<T, std::string> either) {
    if (!either.has_value()) return Failure(std::move(either).error());
    return Success(std::move(*either));
  }

  bool isSuccess() const noexcept { return std::holds_alternative<Success>(v_); }
  // The case held; the caller must have checked which one it is.
  const Success& success() const { return std::get<Success>(v_); }
  const Failure& failure() const { return std::get<Failure>(v_); }

  // The value of a Success; nothing for a Failure (its error text is dropped).
  std::optional<T> toOption() const {
    if (const auto* s = std::get_if<Success>(&v_)) return s->value();
    return std::nullopt;
  }

  bool operator==(const Result& o) const { return v_ == o.v_; }
  std::int32_t hashCode() const {
    return std::visit([](const auto& c) { return c.hashCode(); }, v_);
  }
  std::string toString() const {
    return std::visit([](const auto& c) { return c.toString(); }, v_);
  }

 private:
  std::variant<Success, Failure> v_;
};

}  // namespace kelv::api::daemon
