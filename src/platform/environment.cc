#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// Every "name=value" entry of this process's environment, in its order.
std::vector<std::pair<std::string, std::string>> environEntries() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    out.emplace_back(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
  }
  return out;
}

class ProcessEnvironment final : public Environment {
 public:
  ProcessEnvironment() {
    for (auto& [name, value] : environEntries()) vars_.emplace(std::move(name), std::move(value));
  }
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, std::string>> all() const override {
    return {vars_.begin(), vars_.end()};
  }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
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
  static const ProcessEnvironment* const env = new ProcessEnvironment();  // never destroyed
  return *env;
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
