/*
 * Computes what is derived from a progress entry (fraction, rate, hash, printed form) and its
 * changed copies. Hash and printed form both take a record's fields from fieldList as a tuple and
 * unpack it into one call, so the order there decides both. RefreshInfo forwards to the case its
 * variant holds; where only a download has an answer, an update check gives an empty or false one.
 */
#include "darezeva/cache/loggers/refresh_info.h"

#include <chrono>
#include <string_view>
#include <tuple>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::cache::loggers {
namespace {

namespace m3 = platform::murmur3;

// A 64-bit value folded to 32 bits: its two halves xor-ed.
std::int32_t longHash(std::int64_t v) noexcept {
  // For example 0x0000000100000003 folds to 1 ^ 3 = 2, and -1, whose halves are equal, to 0.
  const auto u = static_cast<std::uint64_t>(v);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u ^ (u >> 32)));
}

std::int32_t fieldHash(std::int64_t v) noexcept { return longHash(v); }
std::int32_t fieldHash(const std::optional<std::int64_t>& v) noexcept {
  return v ? m3::someHash(longHash(*v)) : platform::noneHash();
}
// Without this overload a flag would convert to std::int64_t and be hashed as a number by
// longHash.
std::int32_t fieldHash(bool flag) noexcept { return platform::hashBool(flag); }

// The fields in order: the hash and the printed form walk these lists.
auto fieldList(const RefreshInfo::DownloadInfo::Fields& f) noexcept {
  // The tuple holds references into `f` and must not outlive it. The defaulted equality takes in a
  // new field by itself; this list does not, so the hash and the printed form miss the field until
  // it is added here.
  return std::tie(f.downloaded, f.previouslyDownloaded, f.length, f.startTime, f.updateCheck,
                  f.watching, f.success);
}
auto fieldList(const RefreshInfo::CheckUpdateInfo::Fields& f) noexcept {
  return std::tie(f.currentTimeOpt, f.remoteTimeOpt, f.isDone, f.success);
}

std::int32_t recordHash(std::string_view name, const auto& fields) noexcept {
  return std::apply(
      [name](const auto&... field) {
        return m3::namedProductHash(m3::kProductSeed, name, {fieldHash(field)...});
      },
      fieldList(fields));
}

std::string printedRecord(std::string_view name, const auto& fields) {
  return std::apply([name](const auto&... field) { return platform::printRecord(name, field...); },
                    fieldList(fields));
}

}  // namespace

std::int64_t currentTimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<double> RefreshInfo::DownloadInfo::fraction() const noexcept {
  if (!f_.length) return std::nullopt;
  // Both sides become doubles first, as integer division would give 0 for an unfinished download:
  // 1000 of 4000 is 0.25.
  return static_cast<double>(f_.downloaded) / static_cast<double>(*f_.length);
}

std::optional<double> RefreshInfo::DownloadInfo::rate() const { return rate(currentTimeMillis()); }

std::optional<double> RefreshInfo::DownloadInfo::rate(std::int64_t now) const noexcept {
  // Also covers a wall clock set back during the transfer; past this test the divisor is at least
  // 1.
  if (now <= f_.startTime) return std::nullopt;
  // Differences taken without overflow: the elapsed time is positive, so its unsigned
  // form is exact.
  const double bytes =
      static_cast<double>(f_.downloaded) - static_cast<double>(f_.previouslyDownloaded);
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(f_.startTime);
  // With 5000 bytes received, 1000 of them present before, and 2000 ms elapsed: 4000 / 2000 * 1000
  // = 2000 bytes per second. The value is negative while `downloaded` is below
  // `previouslyDownloaded`.
  return bytes / static_cast<double>(elapsed) * 1000.0;
}

RefreshInfo::DownloadInfo RefreshInfo::DownloadInfo::withSuccess(bool success) const noexcept {
  DownloadInfo copy = *this;
  copy.f_.success = success;
  return copy;
}

std::int32_t RefreshInfo::DownloadInfo::hashCode() const noexcept {
  return recordHash("DownloadInfo", f_);
}

std::string RefreshInfo::DownloadInfo::toString() const {
  return printedRecord("DownloadInfo", f_);
}

RefreshInfo::CheckUpdateInfo RefreshInfo::CheckUpdateInfo::withSuccess(
    bool success) const noexcept {
  CheckUpdateInfo copy = *this;
  copy.f_.success = success;
  return copy;
}

std::int32_t RefreshInfo::CheckUpdateInfo::hashCode() const noexcept {
  return recordHash("CheckUpdateInfo", f_);
}

std::string RefreshInfo::CheckUpdateInfo::toString() const {
  return printedRecord("CheckUpdateInfo", f_);
}

std::optional<double> RefreshInfo::fraction() const noexcept {
  if (const DownloadInfo* d = download()) return d->fraction();
  return std::nullopt;
}

bool RefreshInfo::watching() const noexcept {
  const DownloadInfo* d = download();
  return d != nullptr && d->watching();
}

bool RefreshInfo::success() const noexcept {
  return std::visit([](const auto& info) { return info.success(); }, value_);
}

RefreshInfo RefreshInfo::withSuccess(bool success) const noexcept {
  // The cases return different types and std::visit needs a single one, so the lambda wraps each
  // copy in a RefreshInfo.
  return std::visit([success](const auto& info) { return RefreshInfo(info.withSuccess(success)); },
                    value_);
}

std::int32_t RefreshInfo::hashCode() const noexcept {
  return std::visit([](const auto& info) { return info.hashCode(); }, value_);
}

std::string RefreshInfo::toString() const {
  return std::visit([](const auto& info) { return info.toString(); }, value_);
}

std::ostream& operator<<(std::ostream& out, const RefreshInfo& info) {
  return out << info.toString();
}

}  // namespace darezeva::cache::loggers
