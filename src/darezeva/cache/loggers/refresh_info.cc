#include "darezeva/cache/loggers/refresh_info.h"

#include <chrono>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::cache::loggers {
namespace {

namespace m3 = platform::murmur3;

// A 64-bit value folded to 32 bits: its two halves xor-ed.
std::int32_t longHash(std::int64_t v) noexcept {
  const auto u = static_cast<std::uint64_t>(v);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u ^ (u >> 32)));
}

std::int32_t optionalLongHash(const std::optional<std::int64_t>& v) noexcept {
  return v ? m3::someHash(longHash(*v)) : platform::noneHash();
}

}  // namespace

std::int64_t currentTimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<double> RefreshInfo::DownloadInfo::fraction() const noexcept {
  if (!length_) return std::nullopt;
  return static_cast<double>(downloaded_) / static_cast<double>(*length_);
}

std::optional<double> RefreshInfo::DownloadInfo::rate() const { return rate(currentTimeMillis()); }

std::optional<double> RefreshInfo::DownloadInfo::rate(std::int64_t now) const noexcept {
  if (now <= startTime_) return std::nullopt;
  // Differences taken without overflow: the elapsed time is positive, so its unsigned
  // form is exact.
  const double bytes =
      static_cast<double>(downloaded_) - static_cast<double>(previouslyDownloaded_);
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(startTime_);
  return bytes / static_cast<double>(elapsed) * 1000.0;
}

RefreshInfo::DownloadInfo RefreshInfo::DownloadInfo::withSuccess(bool success) const noexcept {
  DownloadInfo copy = *this;
  copy.success_ = success;
  return copy;
}

std::int32_t RefreshInfo::DownloadInfo::hashCode() const noexcept {
  return m3::namedProductHash(
      m3::kProductSeed, "DownloadInfo",
      {longHash(downloaded_), longHash(previouslyDownloaded_), optionalLongHash(length_),
       longHash(startTime_), platform::hashBool(updateCheck_), platform::hashBool(watching_),
       platform::hashBool(success_)});
}

std::string RefreshInfo::DownloadInfo::toString() const {
  return platform::printRecord("DownloadInfo", downloaded_, previouslyDownloaded_, length_,
                               startTime_, updateCheck_, watching_, success_);
}

RefreshInfo::CheckUpdateInfo RefreshInfo::CheckUpdateInfo::withSuccess(
    bool success) const noexcept {
  CheckUpdateInfo copy = *this;
  copy.success_ = success;
  return copy;
}

std::int32_t RefreshInfo::CheckUpdateInfo::hashCode() const noexcept {
  return m3::namedProductHash(m3::kProductSeed, "CheckUpdateInfo",
                              {optionalLongHash(currentTimeOpt_), optionalLongHash(remoteTimeOpt_),
                               platform::hashBool(isDone_), platform::hashBool(success_)});
}

std::string RefreshInfo::CheckUpdateInfo::toString() const {
  return platform::printRecord("CheckUpdateInfo", currentTimeOpt_, remoteTimeOpt_, isDone_,
                               success_);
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
