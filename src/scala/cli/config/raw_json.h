// One JSON value kept exactly as it stands in its input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lazy.h"

namespace darezeva::util {
class JsonTokenizer;
}

namespace scala::cli::config {

// The bytes of one complete JSON value of any kind, not normalised. A cheap handle;
// immutable and safe to share between threads.
class RawJson {
 public:
  explicit RawJson(std::string bytes) : rep_(std::make_shared<Rep>(std::move(bytes))) {}

  // Takes the next complete value from the reader and keeps its bytes; raises the
  // reader's JsonReadError when there is none.
  static RawJson read(darezeva::util::JsonTokenizer& json);

  const std::string& bytes() const noexcept { return rep_->bytes; }

  // h = 31 * h + byte over the signed byte values, from 1; computed on first request
  // (once, also when threads ask together) and kept.
  std::int32_t hashCode() const;
  // The bytes as UTF-8, malformed sequences replaced by U+FFFD.
  std::string toString() const;

  friend bool operator==(const RawJson& a, const RawJson& b) noexcept {
    return a.rep_ == b.rep_ || a.bytes() == b.bytes();
  }

 private:
  struct Rep {
    explicit Rep(std::string b) : bytes(std::move(b)) {}
    const std::string bytes;
    platform::OnceValue<std::int32_t> hash;
  };
  std::shared_ptr<const Rep> rep_;
};

}  // namespace scala::cli::config
