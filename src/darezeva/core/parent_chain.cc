#include "darezeva/core/parent_chain.h"

#include <algorithm>

namespace darezeva::core {

ParentChain::Pair ParentChain::ownPair(const Project& project) {
  return {project.module(), version::VersionConstraint::fromVersion(project.version0())};
}

std::optional<ParentChain::Pair> ParentChain::parentPair(const Project& project) {
  const auto& parent = project.parent0();
  if (!parent) return std::nullopt;
  return Pair(parent->first, version::VersionConstraint::fromVersion(parent->second));
}

ParentChain::ParentChain(Project project, Lookup lookup)
    : project_(std::move(project)), lookup_(std::move(lookup)) {}

ParentChain::Iterator::Iterator(const Lookup* lookup, const Project& start) : lookup_(lookup) {
  seen_.push_back(ownPair(start));
  advanceFrom(start);
}

void ParentChain::Iterator::advanceFrom(const Project& from) {
  const auto pair = parentPair(from);
  if (!pair || std::find(seen_.begin(), seen_.end(), *pair) != seen_.end()) {
    current_.reset();
    return;
  }
  current_ = (*lookup_)(*pair);
  if (current_) seen_.push_back(*pair);
}

ParentChain::Iterator& ParentChain::Iterator::operator++() {
  const Project from = *current_;
  advanceFrom(from);
  return *this;
}

std::vector<Project> ParentChain::toVector() const {
  std::vector<Project> out;
  for (auto it = begin(); it != end(); ++it) out.push_back(*it);
  return out;
}

}  // namespace darezeva::core
