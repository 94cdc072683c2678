#include "darezeva/paths/structure_lock.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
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

// Hands that pass the lock file on without letting it go, at most: then it is let go, so
// that another process waiting for it gets its turn.
constexpr int kMaxHandOffs = 32;

// A root's monitor, and the lock of its file while the process holds it from one thread's
// turn to the next (threads of the process waiting for the monitor take the lock over
// instead of deleting the file and creating it again). Guarded by the monitor, except
// `waiting`.
struct Root {
  std::recursive_mutex monitor;
  std::atomic<int> waiting{0};
  std::optional<platform::LockFile> file;
  platform::HeldFileLock held;
  int handOffs = 0;
};

struct Monitors {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Root>, std::less<>> byName;
};

Root& rootFor(const fs::path& cacheRoot);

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

namespace {

Root& rootFor(const fs::path& cacheRoot) {
  Monitors& all = monitors();
  const std::lock_guard guard(all.mutex);
  auto& root = all.byName[monitorName(cacheRoot)];
  if (!root) root = std::make_unique<Root>();
  return *root;
}

}  // namespace

std::recursive_mutex& StructureLock::lockFor(const fs::path& cacheRoot) {
  return rootFor(cacheRoot).monitor;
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
  Root& root = rootFor(cacheRoot);
  root.waiting.fetch_add(1);
  std::unique_lock monitor(root.monitor, std::defer_lock);
  try {
    monitor.lock();
  } catch (...) {
    root.waiting.fetch_sub(1);
    throw;
  }
  root.waiting.fetch_sub(1);
  const fs::path path = structureLockFile(cacheRoot);
  // However this turn ends, the lock file is deleted while still locked (a waiter that
  // then locks the unlinked file sees that the path no longer names it and locks the file
  // the path names instead), unless a thread of this process already waits for the
  // monitor: that one takes the held lock over, where it would only create the file and
  // lock it again.
  struct Release {
    Root& root;
    const fs::path& path;
    bool nested = false;
    ~Release() {
      if (nested || !root.held.held()) return;
      if (root.waiting.load() > 0 && root.handOffs < kMaxHandOffs) {
        ++root.handOffs;
        return;
      }
      ::unlink(path.c_str());
      root.held.release();
      root.file.reset();
    }
  } release{root, path};
  const std::string name = monitorName(cacheRoot);
  if (heldByThisThread.contains(name)) {
    // The lock is the outer turn's to release.
    release.nested = true;
    try {
      throw platform::IoError(
          "the structure lock of " + cacheRoot.string() + " is already held by this thread",
          EDEADLK);
    } catch (const platform::IoError&) {
      cannotLock(cacheRoot, settings);
    }
  }
  if (!root.held.held()) {
    Util::createDirectories(cacheRoot);
    try {
      root.file.emplace(path.string());
      root.held = root.file->lock();
    } catch (const platform::IoError&) {
      root.file.reset();
      cannotLock(cacheRoot, settings);
    }
    root.handOffs = 0;
  }
  heldByThisThread.insert(name);
  struct Leave {
    const std::string& name;
    ~Leave() { heldByThisThread.erase(name); }
  } leave{name};
  body();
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
