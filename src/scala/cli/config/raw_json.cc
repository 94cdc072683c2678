/*
 * Captures a JSON value's raw bytes from the reader and derives its hash and text from them.
 */
#include "scala/cli/config/raw_json.h"

#include "darezeva/util/json_tokenizer.h"
#include "scala/cli/config/text.h"

namespace scala::cli::config {

RawJson RawJson::read(darezeva::util::JsonTokenizer& json) {
  return RawJson(std::string(json.skipValue()));
}

std::int32_t RawJson::hashCode() const {
  return rep_->hash.get([this] {
    std::uint32_t h = 1;
    for (const char c : rep_->bytes) {
      // Unsigned arithmetic wraps instead of overflowing; "[]" gives 31 + 91 = 122, then 3782 + 93
      // = 3875.
      h = 31u * h +
          static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    return static_cast<std::int32_t>(h);
  });
}

std::string RawJson::toString() const { return decodeUtf8Lossy(rep_->bytes); }

}  // namespace scala::cli::config
