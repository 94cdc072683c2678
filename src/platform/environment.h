// Reading environment variables through an injectable reader, so tests never call
// setenv in a threaded process. Nothing in the system sets variables in its own process
// (children get their environments built explicitly), so process() reads them once;
// live() reads them at each call, for the readers that promise to see the environment
// as it is at the moment they are asked.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of a variable, or nothing when it is not set (a variable set to the
  // empty text is present with an empty value).
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // Every variable, in the order the reader holds them.
  virtual std::vector<std::pair<std::string, std::string>> all() const = 0;

  // The environment of this process (a snapshot taken on first use, as snapshotOf takes it).
  static const Environment& process();
  // The variables of `entries` ("name=value" texts up to a null pointer), held in the order
  // of their names: where a name is repeated the first entry counts, and an entry without
  // "=" is left out.
  static std::unique_ptr<Environment> snapshotOf(const char* const* entries);
  // The environment of this process as it is at each call (read through getenv and
  // environ; a name that is empty or holds "=" or a NUL is never set).
  static const Environment& live();
};

// An environment given as a table: the test double, and the environment of children.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars)
      : vars_(std::move(vars)) {}

  std::optional<std::string> get(std::string_view name) const override;
  std::vector<std::pair<std::string, std::string>> all() const override;

  void set(std::string_view name, std::string_view value) { vars_[std::string(name)] = value; }
  void remove(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace platform
