// The conditions under which a profile activates (properties, operating system, Java
// version) and the description of the running system they are tested against.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "darezeva/version/version.h"
#include "darezeva/version/version_interval.h"
#include "platform/lazy.h"
#include "platform/record.h"

namespace darezeva::core {

// An immutable record of property, operating-system and Java-version conditions.
class Activation {
 public:
  // Properties as the caller supplies them: name to value. Looked up by views of names
  // cut out of texts, without a key copy.
  using PropertyMap = std::map<std::string, std::string, std::less<>>;
  // One property condition: a name and, when given, the value it asks for.
  using PropertyCondition = std::pair<std::string, std::optional<std::string>>;
  // The Java-version condition: an interval (left) or a list of versions (right).
  using Jdk = std::variant<version::VersionInterval, std::vector<version::Version>>;

  // An operating-system condition, or the description of the running system. A cheap
  // handle: copies share the lower-cased forms, each computed once, under the value's own
  // lock, on first use.
  class Os {
   public:
    Os(std::optional<std::string> arch, std::set<std::string> families,
       std::optional<std::string> name, std::optional<std::string> version);
    static Os apply(std::optional<std::string> arch, std::set<std::string> families,
                    std::optional<std::string> name, std::optional<std::string> version);
    // No arch, no families, no name, no version; one shared value.
    static const Os& empty();

    // The running system described by "os.name", "os.arch" and "os.version" (each
    // lower-cased, absent when missing) and, when both "os.name" and "path.separator"
    // are present, the families of that name and separator.
    [[nodiscard]] static Os fromProperties(const PropertyMap& properties);
    // The families (of knownFamilies) of the system with the lower-cased name
    // `lowerName` and the path separator `pathSeparator`.
    [[nodiscard]] static std::set<std::string> families(std::string_view lowerName,
                                                        std::string_view pathSeparator);
    // "windows", "os/2", "netware", "mac", "os/400", "openvms": told by the name alone.
    static const std::set<std::string>& standardFamilies();
    // standardFamilies plus "dos", "tandem", "unix", "win9x" and "z/os".
    static const std::set<std::string>& knownFamilies();

    const std::optional<std::string>& arch() const noexcept { return rep_->arch; }
    const std::set<std::string>& families() const noexcept { return rep_->families; }
    const std::optional<std::string>& name() const noexcept { return rep_->name; }
    const std::optional<std::string>& version() const noexcept { return rep_->version; }

    // arch lower-cased, with the text "x86-64" read as "x86_64".
    const std::optional<std::string>& archNormalized() const;
    // Every family lower-cased.
    const std::set<std::string>& familiesNormalized() const;
    // name lower-cased.
    const std::optional<std::string>& nameNormalized() const;
    // version lower-cased.
    const std::optional<std::string>& versionNormalized() const;

    // No arch, no families, no name, no version.
    [[nodiscard]] bool isEmpty() const noexcept;
    // Whether this condition accepts the running system's normalised architecture: true
    // when the condition names none.
    [[nodiscard]] bool archMatch(const std::optional<std::string>& runningArch) const;
    // Whether the running system meets this condition's architecture, families, name and
    // version. A known family must be among the system's families, any other must occur
    // in its name; a leading "!" means nothing special.
    [[nodiscard]] bool isActive(const Os& running) const;

    // 17/37 record hash over "Os" and the four fields; computed on every call.
    std::int32_t hashCode() const;
    // "Os(Some(amd64), Set(unix), Some(linux), None)".
    std::string toString() const;
    // The four fields; the normalised forms are not compared.
    friend bool operator==(const Os& a, const Os& b) noexcept;

    static constexpr std::string_view productPrefix() { return "Os"; }
    static constexpr int productArity() { return 4; }
    [[nodiscard]] platform::ProductElement productElement(int n) const {
      return platform::productElementOf(n, arch(), families(), name(), version());
    }

   private:
    struct Rep {
      std::optional<std::string> arch;
      std::set<std::string> families;
      std::optional<std::string> name;
      std::optional<std::string> version;
      platform::OnceValue<std::optional<std::string>> archNormalized;
      platform::OnceValue<std::set<std::string>> familiesNormalized;
      platform::OnceValue<std::optional<std::string>> nameNormalized;
      platform::OnceValue<std::optional<std::string>> versionNormalized;
    };
    std::shared_ptr<const Rep> rep_;
  };

  Activation(std::vector<PropertyCondition> properties, Os os, std::optional<Jdk> jdk);
  static Activation apply(std::vector<PropertyCondition> properties, Os os, std::optional<Jdk> jdk);
  // No property conditions, the empty Os, no Java condition; one shared value.
  static const Activation& empty();

  const std::vector<PropertyCondition>& properties() const noexcept { return properties_; }
  const Os& os() const noexcept { return os_; }
  const std::optional<Jdk>& jdk() const noexcept { return jdk_; }

  // No property conditions, an empty os and no Java condition.
  [[nodiscard]] bool isEmpty() const noexcept;

  // Whether the properties, the running system and the Java version meet every condition;
  // an activation without conditions is never active. Never fails.
  [[nodiscard]] bool isActive(const PropertyMap& properties, const Os& running,
                              const std::optional<version::Version>& jdkVersion) const;

  // 17/37 record hash over "Activation" and the three fields; computed on every call.
  std::int32_t hashCode() const;
  // "Activation(List((debug,None)), Os(None, Set(), None, None), Some(Right(List(...))))".
  std::string toString() const;
  friend bool operator==(const Activation& a, const Activation& b) noexcept = default;

  static constexpr std::string_view productPrefix() { return "Activation"; }
  static constexpr int productArity() { return 3; }
  [[nodiscard]] platform::ProductElement productElement(int n) const {
    return platform::productElementOf(n, properties_, os_, jdk_);
  }

 private:
  std::vector<PropertyCondition> properties_;
  Os os_;
  std::optional<Jdk> jdk_;
};

std::ostream& operator<<(std::ostream& out, const Activation::Os& os);
std::ostream& operator<<(std::ostream& out, const Activation& activation);

}  // namespace darezeva::core
