// The dependency mappings that make a resolution use one chosen Scala version.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/resolution.h"

namespace darezeva::core {
namespace {

// The characters that may follow the short version in a full-version suffix.
bool isSuffixCharacter(char c) {
  return (c >= '0' && c <= '9') || c == 'M' || c == 'R' || c == 'C' || c == '-' || c == '.';
}

// The first two "."-separated pieces of a version text, empty pieces at the end dropped;
// a text of one piece is its own short version.
std::string shortVersion(std::string_view version) {
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t dot = version.find('.', from);
    pieces.push_back(version.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  std::string out;
  for (std::size_t i = 0; i < pieces.size() && i < 2; ++i) {
    if (i > 0) out += '.';
    out += pieces[i];
  }
  return out;
}

}  // namespace

std::function<Dependency(const Dependency&)> Resolution::overrideScalaModule(
    const version::VersionConstraint& version, const Organization& organization) {
  const bool scala3 = shortVersion(version.asString()).starts_with('3');
  auto names = std::make_shared<const std::set<ModuleName>>(
      scala3 ? std::set<ModuleName>{ModuleName("scala3-library"), ModuleName("scala3-compiler")}
             : std::set<ModuleName>{ModuleName("scala-library"), ModuleName("scala-compiler"),
                                    ModuleName("scala-reflect"), ModuleName("scalap")});
  return [version, organization, names = std::move(names)](const Dependency& dependency) {
    const Module& module = dependency.module();
    if (module.organization() == organization && names->contains(module.name())) {
      return dependency.withVersionConstraint(version);
    }
    return dependency;
  };
}

std::function<Dependency(const Dependency&)> Resolution::overrideFullSuffix(
    const std::string& version) {
  std::string binaryVersion = shortVersion(version);
  return [version, binaryVersion = std::move(binaryVersion)](const Dependency& dependency) {
    const auto base = fullCrossVersionBase(dependency.module(), version, binaryVersion);
    if (!base) return dependency;
    return dependency.withModule(dependency.module().withName(ModuleName(*base + "_" + version)));
  };
}

std::optional<std::string> Resolution::fullCrossVersionBase(const Module& module,
                                                            std::string_view version,
                                                            std::string_view binaryVersion) {
  if (!module.attributes().empty()) return std::nullopt;
  const std::string& name = module.name().value();
  // Built piece by piece: "_" + std::string&& trips a false -Wrestrict in g++ 12 -O3.
  std::string chosen = "_";
  chosen += version;
  if (name.ends_with(chosen)) return std::nullopt;
  std::string marker = "_";
  marker += binaryVersion;
  marker += '.';
  const std::size_t at = name.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(at + marker.size());
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    if (!isSuffixCharacter(c)) return std::nullopt;
  }
  return name.substr(0, at);
}

}  // namespace darezeva::core
