#include "darezeva/paths/structure_lock.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "darezeva/paths/util.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace darezeva::paths {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMonitorPrefix = "darezeva-jvm-lock-";

// An integer written as decimal, as hexadecimal after "0x", "0X" or "#", or as octal
// after a leading "0", with an optional sign before the prefix.
template <class Int>
std::optional<Int> decodeInteger(std::string_view text) {
  bool negative = false;
  if (text.starts_with('-') || text.starts_with('+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with('#')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text.starts_with('0')) {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty() || text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  // Read with its sign, so that the most negative value fits.
  std::string digits = (negative ? "-" : "") + std::string(text);
  Int value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<double> decodeDouble(std::string_view text) {
  text = platform::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Monitors {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<std::recursive_mutex>, std::less<>> byName;
};

Monitors& monitors() {
  static Monitors* all = new Monitors();  // lives for the whole process
  return *all;
}

// The roots whose structure lock this thread holds: asking again would wait on the
// thread itself.
thread_local std::set<std::string> heldByThisThread;

std::string monitorName(const fs::path& cacheRoot) {
  return std::string(kMonitorPrefix) + cacheRoot.string();
}

[[noreturn]] void cannotLock(const fs::path& cacheRoot, const StructureLockSettings& settings) {
  if (settings.throwExceptions) throw;
  std::string reason = "unknown failure";
  try {
    throw;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  throw StructureLockException(
      "cannot take the structure lock of " + cacheRoot.string() + ": " + reason,
      std::current_exception());
}

}  // namespace

StructureLockSettings StructureLockSettings::fromProperties(
    const platform::SystemProperties& props) {
  StructureLockSettings settings;
  if (const auto text = props.get("darezeva.structure-lock-retry-count")) {
    if (const auto count = decodeInteger<std::int32_t>(*text)) {
      settings.maxStructureLockAttemptCount = *count;
    }
  }
  if (const auto text = props.get("darezeva.structure-lock-retry-initial-delay-ms")) {
    if (const auto delay = decodeInteger<std::int64_t>(*text)) {
      settings.structureLockInitialRetryDelay = *delay;
    }
  }
  if (const auto text = props.get("darezeva.structure-lock-retry-multiplier")) {
    if (const auto factor = decodeDouble(*text)) {
      settings.structureLockRetryDelayMultiplier = *factor;
    }
  }
  if (const auto text = props.get("darezeva.cache.throw-exceptions")) {
    settings.throwExceptions = platform::toLowerCase(*text) == "true";
  }
  return settings;
}

const StructureLockSettings& StructureLockSettings::global() {
  static const StructureLockSettings settings =
      fromProperties(platform::SystemProperties::global());
  return settings;
}

std::recursive_mutex& StructureLock::lockFor(const fs::path& cacheRoot) {
  Monitors& all = monitors();
  const std::lock_guard guard(all.mutex);
  auto& monitor = all.byName[monitorName(cacheRoot)];
  if (!monitor) monitor = std::make_unique<std::recursive_mutex>();
  return *monitor;
}

fs::path StructureLock::structureLockFile(const fs::path& cacheRoot) {
  return cacheRoot / ".structure.lock";
}

void StructureLock::sleepMillis(std::chrono::milliseconds pause) {
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

std::int64_t StructureLock::nextDelay(std::int64_t current, double multiplier) noexcept {
  const double product = static_cast<double>(current) * multiplier;
  if (std::isnan(product)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (product >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (product <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(product);
}

void StructureLock::once(const fs::path& cacheRoot, const std::function<void()>& body,
                         const StructureLockSettings& settings) {
  const std::lock_guard monitor(lockFor(cacheRoot));
  const std::string name = monitorName(cacheRoot);
  if (heldByThisThread.contains(name)) {
    try {
      throw platform::IoError(
          "the structure lock of " + cacheRoot.string() + " is already held by this thread",
          EDEADLK);
    } catch (const platform::IoError&) {
      cannotLock(cacheRoot, settings);
    }
  }
  Util::createDirectories(cacheRoot);
  const fs::path path = structureLockFile(cacheRoot);
  std::optional<platform::LockFile> file;
  platform::HeldFileLock held;
  try {
    file.emplace(path.string());
    held = file->lock();
  } catch (const platform::IoError&) {
    file.reset();
    cannotLock(cacheRoot, settings);
  }
  heldByThisThread.insert(name);
  // Deleted while still locked: a waiter that then locks the unlinked file sees that the
  // path no longer names it and locks the file the path names instead.
  auto cleanUp = [&] {
    heldByThisThread.erase(name);
    ::unlink(path.c_str());
    held.release();
    file.reset();
  };
  try {
    body();
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

void StructureLock::withAttempts(const fs::path& cacheRoot, const std::function<void()>& body,
                                 const StructureLockSettings& settings, const Sleeper& sleep) {
  // The callable's own failures, a StructureLockException among them, are not retried.
  bool bodyRan = false;
  const std::function<void()> marked = [&] {
    bodyRan = true;
    body();
  };
  std::int64_t pause = settings.structureLockInitialRetryDelay;
  for (std::int32_t attempt = 1; attempt < settings.maxStructureLockAttemptCount; ++attempt) {
    try {
      once(cacheRoot, marked, settings);
      return;
    } catch (const StructureLockException&) {
      if (bodyRan) throw;
      sleep(std::chrono::milliseconds(pause));
      pause = nextDelay(pause, settings.structureLockRetryDelayMultiplier);
    }
  }
  once(cacheRoot, body, settings);
}

}  // namespace darezeva::paths
