#include "platform/environment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

// Calls `f` with the name and the value of every "name=value" entry of `entries` (a null
// pointer, or a list ended by one), in their order; entries without "=" are skipped.
template <class F>
void forEachEntry(const char* const* entries, F&& f) {
  for (const char* const* e = entries; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    f(std::string_view(*e, static_cast<std::size_t>(eq - *e)), std::string_view(eq + 1));
  }
}

// Every "name=value" entry of this process's environment, in its order.
std::vector<std::pair<std::string, std::string>> environEntries() {
  std::vector<std::pair<std::string, std::string>> out;
  forEachEntry(environ, [&out](std::string_view name, std::string_view value) {
    out.emplace_back(name, value);
  });
  return out;
}

// A snapshot held as one copy of the entries' text and views into it sorted by name: a
// start reads a few variables of dozens, so it is taken without a table node and two
// texts per variable.
class ProcessEnvironment final : public Environment {
 public:
  explicit ProcessEnvironment(const char* const* entries) {
    struct Place {
      std::size_t name, nameSize, value, valueSize;
    };
    std::vector<Place> places;
    forEachEntry(entries, [&](std::string_view name, std::string_view value) {
      places.push_back({text_.size(), name.size(), text_.size() + name.size() + 1, value.size()});
      text_.append(name).append(1, '=').append(value);
    });
    vars_.reserve(places.size());
    for (const Place& p : places) {
      vars_.emplace_back(std::string_view(text_).substr(p.name, p.nameSize),
                         std::string_view(text_).substr(p.value, p.valueSize));
    }
    // The first of repeated names is the one kept, in the order of the entries.
    std::stable_sort(vars_.begin(), vars_.end(),
                     [](const Var& a, const Var& b) { return a.first < b.first; });
    vars_.erase(std::unique(vars_.begin(), vars_.end(),
                            [](const Var& a, const Var& b) { return a.first == b.first; }),
                vars_.end());
  }
  std::optional<std::string> get(std::string_view name) const override {
    const auto it = std::lower_bound(vars_.begin(), vars_.end(), name,
                                     [](const Var& v, std::string_view n) { return v.first < n; });
    if (it == vars_.end() || it->first != name) return std::nullopt;
    return std::string(it->second);
  }
  std::vector<std::pair<std::string, std::string>> all() const override {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(vars_.size());
    for (const auto& [name, value] : vars_) out.emplace_back(name, value);
    return out;
  }

 private:
  using Var = std::pair<std::string_view, std::string_view>;
  std::string text_;  // never changed once the views are taken
  std::vector<Var> vars_;
};

class LiveEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
      return std::nullopt;
    }
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  std::vector<std::pair<std::string, std::string>> all() const override { return environEntries(); }
};

}  // namespace

const Environment& Environment::process() {
  static const ProcessEnvironment* const env = new ProcessEnvironment(environ);  // never destroyed
  return *env;
}

std::unique_ptr<Environment> Environment::snapshotOf(const char* const* entries) {
  return std::make_unique<ProcessEnvironment>(entries);
}

const Environment& Environment::live() {
  static const LiveEnvironment* const env = new LiveEnvironment();  // never destroyed
  return *env;
}

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::string>> MapEnvironment::all() const {
  return {vars_.begin(), vars_.end()};
}

void MapEnvironment::remove(std::string_view name) {
  auto it = vars_.find(name);
  if (it != vars_.end()) vars_.erase(it);
}

}  // namespace platform
