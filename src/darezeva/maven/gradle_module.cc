#include "darezeva/maven/gradle_module.h"

namespace darezeva::maven {

tsl::ordered_map<std::string, std::string> GradleModule::ModuleDependency::version() const {
  tsl::ordered_map<std::string, std::string> texts;
  for (const auto& [key, value] : versionObject)
    if (const auto* one = std::get_if<std::string>(&value.value)) texts.emplace(key, *one);
  return texts;
}

const std::map<std::string, std::string>& GradleModule::Variant::attributesMap() const {
  return attributesMap_.get([this] {
    std::map<std::string, std::string> texts;
    for (const auto& [name, value] : attributes) texts.emplace(name, value.value);
    return texts;
  });
}

bool operator==(const GradleModule::Variant& a, const GradleModule::Variant& b) {
  return a.name == b.name && a.attributes == b.attributes && a.dependencies == b.dependencies &&
         a.dependencyConstraints == b.dependencyConstraints && a.files == b.files &&
         a.availableAt == b.availableAt && a.capabilities == b.capabilities;
}

}  // namespace darezeva::maven
