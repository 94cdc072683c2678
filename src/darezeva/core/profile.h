// A profile of a descriptor: extra dependencies, dependency management and properties
// that apply while the profile is active.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/activation.h"
#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "platform/record.h"

namespace darezeva::core {

// An immutable record; copies share the dependency lists and the properties.
class Profile {
 public:
  // Dependencies, each with its configuration, in declaration order.
  using Dependencies = std::vector<std::pair<Configuration, Dependency>>;
  using Properties = std::map<std::string, std::string>;

  Profile(std::string id, std::optional<bool> activeByDefault, Activation activation,
          Dependencies dependencies, Dependencies dependencyManagement, Properties properties);
  static Profile apply(std::string id, std::optional<bool> activeByDefault, Activation activation,
                       Dependencies dependencies, Dependencies dependencyManagement,
                       Properties properties);

  // The key of explicit profile activations.
  const std::string& id() const noexcept { return id_; }
  // Present when the descriptor says "true" or "false".
  const std::optional<bool>& activeByDefault() const noexcept { return activeByDefault_; }
  // Activation::empty() when the descriptor gives no conditions.
  const Activation& activation() const noexcept { return activation_; }
  const Dependencies& dependencies() const noexcept { return *dependencies_; }
  const Dependencies& dependencyManagement() const noexcept { return *dependencyManagement_; }
  const Properties& properties() const noexcept { return *properties_; }

  // 17/37 record hash over "Profile" and the six fields; computed on every call.
  std::int32_t hashCode() const;
  // "Profile(id, Some(true), Activation(...), List((Configuration(compile),Dependency(...))),
  // List(), Map(k -> v))".
  std::string toString() const;
  friend bool operator==(const Profile& a, const Profile& b) noexcept;

  static constexpr std::string_view productPrefix() { return "Profile"; }
  static constexpr int productArity() { return 6; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, id_, activeByDefault_, activation_, *dependencies_,
                                      *dependencyManagement_, *properties_);
  }

 private:
  std::string id_;
  std::optional<bool> activeByDefault_;
  Activation activation_;
  std::shared_ptr<const Dependencies> dependencies_;
  std::shared_ptr<const Dependencies> dependencyManagement_;
  std::shared_ptr<const Properties> properties_;
};

std::ostream& operator<<(std::ostream& out, const Profile& profile);

}  // namespace darezeva::core
