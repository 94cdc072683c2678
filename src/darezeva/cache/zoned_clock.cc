#include "darezeva/cache/zoned_clock.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/environment.h"
#include "platform/hashing.h"

namespace darezeva::cache {

namespace {

std::int64_t systemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The zone name of a link such as /usr/share/zoneinfo/Europe/Paris.
std::string zoneOfLocaltime() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (error) return "UTC";
  const std::string text = target.string();
  constexpr std::string_view kMarker = "zoneinfo/";
  const std::size_t at = text.find(kMarker);
  if (at == std::string::npos || at + kMarker.size() == text.size()) return "UTC";
  return text.substr(at + kMarker.size());
}

// The process's default zone, worked out on first use and kept: the environment it reads
// first is the process's as it started, and the zone the system is set to is taken once
// for the process, not looked up again by every cache made.
const std::string& processZone() {
  static const std::string* const zone = [] {
    std::optional<std::string> named = platform::Environment::process().get("TZ");
    // A POSIX zone text may start with ":" before the zone name.
    if (named && named->starts_with(':')) named->erase(0, 1);
    return new std::string(named && !named->empty() ? *named : zoneOfLocaltime());
  }();
  return *zone;
}

}  // namespace

ZonedClock ZonedClock::systemDefaultZone() { return ZonedClock(processZone(), &systemMillis); }

ZonedClock::ZonedClock(std::string zone, Millis millis)
    : zone_(std::move(zone)), millis_(std::make_shared<const Millis>(std::move(millis))) {}

ZonedClock::Millis ZonedClock::function() const {
  return [millis = millis_] { return (*millis)(); };
}

std::int32_t ZonedClock::hashCode() const noexcept { return platform::textHash(zone_); }

std::string ZonedClock::toString() const { return "SystemClock[" + zone_ + "]"; }

std::ostream& operator<<(std::ostream& out, const ZonedClock& clock) {
  return out << clock.toString();
}

}  // namespace darezeva::cache
