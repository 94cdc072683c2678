/*
 * Holds the settings in two maps: finished values in table_, computations not yet run in
 * deferred_. Writers drop the key from the other map, so a key sits in one of them at a time.
 * Readers first let resolveLocked move a pending value into table_ and then look only there. The
 * mutex guards both maps, and it is not recursive, so code called back under it must not use the
 * same table.
 */
#include "platform/system_properties.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/environment.h"
#include "platform/os.h"

namespace platform {
namespace {

// Looks up the real user id. A missing entry, a failed lookup or an entry too long for the buffer
// gives an empty string. The fields point into `buf`, so they are copied before it goes away.
std::string passwdField(bool home) {
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) != 0 || result == nullptr) return {};
  const char* v = home ? pw.pw_dir : pw.pw_name;
  return v != nullptr ? std::string(v) : std::string();
}

// Falls back to "." when the path cannot be had, for example because the folder was deleted.
std::string currentDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) != nullptr) return buf;
  return ".";
}

}  // namespace

SystemProperties& SystemProperties::global() {
  // The language runs this initializer once, even when several threads make the first call
  // together.
  static SystemProperties* const props = [] {
    auto* p = new SystemProperties();  // never destroyed: threads may read it at exit
    fillPlatformDefaults(*p, Environment::process());
    return p;
  }();
  return *props;
}

void SystemProperties::fillPlatformDefaults(SystemProperties& props, const Environment& env) {
  const OsDescriptor& os = OsDescriptor::current();
  props.set("os.name", os.name);
  props.set("os.arch", os.arch);
  props.set("os.version", os.version);
  // The home folder follows HOME, so a run (or a test) with another HOME keeps its
  // caches and settings there; the password database is the fallback.
  const auto home = env.get("HOME");
  // An empty HOME counts as not set.
  props.set("user.home", home && !home->empty() ? *home : passwdField(true));
  const auto user = env.get("USER");
  if (user && !user->empty()) {
    props.set("user.name", *user);
  } else {
    // The password database is a good part of a start's cost, and the name is seldom read.
    props.setDeferred("user.name", [] { return passwdField(false); });
  }
  // Read once here: a later change of the working directory does not show in the property.
  props.set("user.dir", currentDirectory());
  props.set("path.separator", ":");
  props.set("file.separator", "/");
  props.set("line.separator", "\n");
  const auto tmp = env.get("TMPDIR");
  props.set("java.io.tmpdir", tmp && !tmp->empty() ? *tmp : "/tmp");
  props.set("file.encoding", "UTF-8");
  props.set("java.version", "23.0.1");
  props.set("java.specification.version", "23");
}

// Needs the mutex held by the caller. With USER unset, the first get("user.name") runs the
// password lookup here; later ones find the name in table_. When the computation raises, the
// exception reaches the reader and the next read tries again.
void SystemProperties::resolveLocked(std::string_view key) const {
  auto pending = deferred_.find(key);
  if (pending == deferred_.end()) return;
  table_.insert_or_assign(std::string(key), pending->second());  // kept deferred if it raises
  deferred_.erase(pending);
}

std::optional<std::string> SystemProperties::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  resolveLocked(key);
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

// A key stored with an empty value yields that empty value, not the fallback.
std::string SystemProperties::getOr(std::string_view key, std::string_view fallback) const {
  auto v = get(key);
  return v ? *v : std::string(fallback);
}

void SystemProperties::set(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  // A computation left pending would overwrite the new value at the next read.
  if (auto pending = deferred_.find(key); pending != deferred_.end()) deferred_.erase(pending);
  auto it = table_.find(key);
  if (it == table_.end()) {
    table_.emplace(std::string(key), std::string(value));
  } else {
    it->second = value;
  }
}

void SystemProperties::setDeferred(std::string_view key, std::function<std::string()> compute) {
  std::lock_guard lock(mutex_);
  if (auto it = table_.find(key); it != table_.end()) table_.erase(it);
  deferred_.insert_or_assign(std::string(key), std::move(compute));
}

void SystemProperties::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto pending = deferred_.find(key); pending != deferred_.end()) deferred_.erase(pending);
  auto it = table_.find(key);
  if (it != table_.end()) table_.erase(it);
}

std::vector<std::pair<std::string, std::string>> SystemProperties::entries() const {
  return entries([](std::string_view) { return true; });
}

std::vector<std::pair<std::string, std::string>> SystemProperties::entries(
    const std::function<bool(std::string_view key)>& wanted) const {
  std::lock_guard lock(mutex_);
  // The keys are copied first, because resolveLocked erases from deferred_ and would invalidate
  // the iterator of a loop over it.
  std::vector<std::string> due;
  for (const auto& [key, compute] : deferred_) {
    if (wanted(key)) due.push_back(key);
  }
  for (const std::string& key : due) resolveLocked(key);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : table_) {
    if (wanted(entry.first)) out.push_back(entry);
  }
  return out;
}

}  // namespace platform
