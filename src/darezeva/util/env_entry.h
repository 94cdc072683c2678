// A setting that can be given by an environment variable or by a system property,
// and the snapshot of both sources that reading it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class Environment;
class SystemProperties;
}  // namespace platform

namespace darezeva::util {

// The values of an entry's two sources at one moment; a source that is not set is
// absent, an empty text is present. Values read from an entry that carries a secret
// print as "****" (equality and hash still compare the values themselves).
class EnvValues {
 public:
  EnvValues(std::optional<std::string> env, std::optional<std::string> prop, bool secret = false)
      : env_(std::move(env)), prop_(std::move(prop)), secret_(secret) {}

  const std::optional<std::string>& env() const noexcept { return env_; }
  const std::optional<std::string>& prop() const noexcept { return prop_; }

  // 17/37 record hash over "EnvValues" and the two optional texts.
  std::int32_t hashCode() const noexcept;
  // "EnvValues(Some(x),None)"; with a secret, present values show as "****".
  std::string toString() const;
  friend bool operator==(const EnvValues& a, const EnvValues& b) noexcept {
    return a.env_ == b.env_ && a.prop_ == b.prop_;
  }

 private:
  std::optional<std::string> env_;
  std::optional<std::string> prop_;
  bool secret_;
};

class EnvEntry {
 public:
  EnvEntry(std::string envName, std::string propName)
      : envName_(std::move(envName)), propName_(std::move(propName)) {}
  // An entry whose values are secrets (credentials): they never appear in printed forms.
  static EnvEntry secret(std::string envName, std::string propName) {
    EnvEntry e(std::move(envName), std::move(propName));
    e.secret_ = true;
    return e;
  }

  const std::string& envName() const noexcept { return envName_; }
  const std::string& propName() const noexcept { return propName_; }
  bool carriesSecret() const noexcept { return secret_; }

  // Both sources as they are at this call: this process's environment and the global
  // system properties. Reads both on every call; thread-safe.
  [[nodiscard]] EnvValues read() const;
  // The same from the given sources.
  [[nodiscard]] EnvValues read(const platform::Environment& env,
                               const platform::SystemProperties& props) const;

  // 17/37 record hash over "EnvEntry" and the two names.
  std::int32_t hashCode() const noexcept;
  // "EnvEntry(ENV_NAME,prop.name)".
  std::string toString() const;
  friend bool operator==(const EnvEntry& a, const EnvEntry& b) noexcept {
    return a.envName_ == b.envName_ && a.propName_ == b.propName_;
  }

 private:
  std::string envName_;
  std::string propName_;
  bool secret_ = false;
};

}  // namespace darezeva::util
