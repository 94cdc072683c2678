#include "darezeva/core/compatibility/entity_nesting.h"

#include <algorithm>

namespace darezeva::core::compatibility {
namespace {

// The names of the general entity references ("&name;") in a replacement text; character
// references have already been replaced in it, so "&#38;x;" counts as "&x;".
std::vector<std::string_view> referencedNames(std::string_view value) {
  std::vector<std::string_view> names;
  for (std::size_t amp = value.find('&'); amp != std::string_view::npos;
       amp = value.find('&', amp + 1)) {
    const std::size_t semicolon = value.find(';', amp + 1);
    if (semicolon == std::string_view::npos) break;
    const std::string_view name = value.substr(amp + 1, semicolon - amp - 1);
    if (!name.empty() && name.front() != '#' &&
        name.find_first_of("& \t\r\n<") == std::string_view::npos) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace

bool EntityNesting::declare(std::string_view name, std::string_view value) {
  const std::string key(name);
  if (entities_[key].declared) return true;
  int depth = 1;
  for (const std::string_view referenced : referencedNames(value)) {
    Entity& r = entities_[std::string(referenced)];
    r.referrers.push_back(key);
    if (r.declared) depth = std::max(depth, r.depth + 1);
  }
  Entity& entity = entities_[key];
  entity.declared = true;
  entity.depth = depth;
  if (depth > kMaxDepth) return false;

  // Entities declared earlier that refer to this one nest deeper now. Every depth only
  // grows and stops at the bound, so the walk ends, cycles included.
  std::vector<std::string> deepened{key};
  while (!deepened.empty()) {
    const std::string current = std::move(deepened.back());
    deepened.pop_back();
    const Entity& c = entities_[current];
    const int referrerDepth = c.depth + 1;
    for (const std::string& referrer : c.referrers) {
      Entity& r = entities_[referrer];
      if (!r.declared || r.depth >= referrerDepth) continue;
      r.depth = referrerDepth;
      if (r.depth > kMaxDepth) return false;
      deepened.push_back(referrer);
    }
  }
  return true;
}

}  // namespace darezeva::core::compatibility
