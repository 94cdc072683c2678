#include "platform/environment.h"

#include <unistd.h>

#include <cstring>

extern char** environ;

namespace platform {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  ProcessEnvironment() {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (eq == nullptr) continue;
      vars_.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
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

}  // namespace

const Environment& Environment::process() {
  static const ProcessEnvironment* const env = new ProcessEnvironment();  // never destroyed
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
