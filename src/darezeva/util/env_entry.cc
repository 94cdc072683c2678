/*
 * Takes a snapshot of one setting's environment variable and system property, and hashes and
 * prints both the entry and the snapshot. Reading copies the entry's secret mark into the
 * snapshot, where it decides only how present values print.
 */
#include "darezeva/util/env_entry.h"

#include "platform/environment.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/system_properties.h"

namespace darezeva::util {
namespace {

constexpr std::string_view kMasked = "****";

std::int32_t optionalHash(const std::optional<std::string>& v) {
  // An absent value hashes as the text "None"; a present one as the one-field record
  // "Some" holding it.
  if (!v) return platform::noneHash();
  return platform::RecordHash("Some").addText(*v).result();
}

}  // namespace

// Leaves the secret mark out, as operator== does, so that values that compare equal also hash
// equal.
std::int32_t EnvValues::hashCode() const noexcept {
  return platform::RecordHash("EnvValues")
      .add(optionalHash(env_))
      .add(optionalHash(prop_))
      .result();
}

std::string EnvValues::toString() const {
  const auto shown = [this](const std::optional<std::string>& v) -> std::optional<std::string> {
    // An absent value stays absent even with a secret, so the printed form still tells which
    // source was set.
    if (v && secret_) return std::string(kMasked);
    return v;
  };
  platform::RecordPrinter p("EnvValues", platform::kLauncherSeparator);
  p.field(shown(env_)).field(shown(prop_));
  return std::move(p).str();
}

EnvValues EnvEntry::read() const {
  return read(platform::Environment::live(), platform::SystemProperties::global());
}

EnvValues EnvEntry::read(const platform::Environment& env,
                         const platform::SystemProperties& props) const {
  return EnvValues(env.get(envName_), props.get(propName_), secret_);
}

std::int32_t EnvEntry::hashCode() const noexcept {
  return platform::RecordHash("EnvEntry").addText(envName_).addText(propName_).result();
}

std::string EnvEntry::toString() const {
  platform::RecordPrinter p("EnvEntry", platform::kLauncherSeparator);
  p.field(envName_).field(propName_);
  return std::move(p).str();
}

}  // namespace darezeva::util
