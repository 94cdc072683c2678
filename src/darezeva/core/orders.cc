/*
 * Computes, for each declared configuration, the set of itself and its direct and indirect
 * parents. Each key gets its own depth-first walk over an explicit stack, so deep inheritance does
 * not deepen the call stack.
 */
#include "darezeva/core/orders.h"

namespace darezeva::core {
namespace {

// Everything reachable from `start`, each configuration visited once.
std::set<Configuration> allParents(
    const Configuration& start,
    const std::map<Configuration, std::vector<Configuration>>& configurations) {
  std::set<Configuration> found;
  std::vector<const Configuration*> visiting{&start};
  while (!visiting.empty()) {
    const Configuration* c = visiting.back();
    visiting.pop_back();
    // A parent can be stacked twice before its first visit, as with a extending [b, b]; the second
    // b stops here, as does a cycle.
    if (!found.insert(*c).second) continue;
    const auto it = configurations.find(*c);
    if (it == configurations.end()) continue;  // undeclared: part of the result, no parents
    for (const Configuration& parent : it->second) {
      if (!found.contains(parent)) visiting.push_back(&parent);
    }
  }
  return found;
}

}  // namespace

std::map<Configuration, std::set<Configuration>> Orders::allConfigurations0(
    const std::map<Configuration, std::vector<Configuration>>& configurations) {
  std::map<Configuration, std::set<Configuration>> result;
  for (const auto& [c, parents] : configurations) result.emplace(c, allParents(c, configurations));
  return result;
}

}  // namespace darezeva::core
