// How the records of the file cache and the download engine hash and print the fields
// they share (the transfer settings, the sync, the back-off): one overload per field
// type, which a record's own operations bring in with using-declarations next to the
// overloads of the types only it has, and apply over its field list.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/cache/cache_logger.h"
#include "darezeva/cache/duration.h"
#include "darezeva/util/sync.h"
#include "platform/decimal_text.h"
#include "platform/duration_text.h"
#include "platform/executor.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::cache::internal::record_fields {

inline std::int32_t fieldHash(const std::filesystem::path& path) {
  return platform::textHash(path.native());
}
inline std::int32_t fieldHash(const std::vector<std::string>& texts) {
  return platform::murmur3::seqHash(
      texts, [](const std::string& text) { return platform::textHash(text); });
}
// Shared objects (the logger, the pool) count by identity.
template <class T>
std::int32_t fieldHash(const std::shared_ptr<T>& shared) {
  return platform::identityHash(shared.get());
}
inline std::int32_t fieldHash(const std::optional<Duration>& ttl) {
  return ttl ? platform::murmur3::someHash(platform::textHash(ttl->toString()))
             : platform::noneHash();
}
inline std::int32_t fieldHash(bool flag) { return platform::hashBool(flag); }
inline std::int32_t fieldHash(const std::optional<std::int32_t>& value) {
  return value ? platform::murmur3::someHash(*value) : platform::noneHash();
}
inline std::int32_t fieldHash(std::int32_t value) { return value; }
inline std::int32_t fieldHash(const std::optional<std::string>& text) {
  return platform::murmur3::optionalTextHash(text);
}
inline std::int32_t fieldHash(const util::Sync* S) { return platform::identityHash(S); }

std::string printedField(const auto& value) { return platform::printed(value); }
inline std::string printedField(const std::filesystem::path& path) { return path.string(); }
inline std::string printedField(const std::shared_ptr<CacheLogger>&) { return "<logger>"; }
inline std::string printedField(const std::shared_ptr<platform::Executor>&) { return "<pool>"; }
inline std::string printedField(std::chrono::nanoseconds delay) {
  return platform::printedDuration(delay);
}
inline std::string printedField(double factor) { return platform::shortestDecimal(factor); }
inline std::string printedField(const util::Sync*) { return "<sync>"; }

}  // namespace darezeva::cache::internal::record_fields
