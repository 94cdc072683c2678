#include "darezeva/core/parent_chain.h"

#include <cstdint>

#include "platform/hashing.h"

std::size_t std::hash<darezeva::core::ParentChain::Pair>::operator()(
    const darezeva::core::ParentChain::Pair& pair) const noexcept {
  // The pair hash with its first step (the tuple's name mixed into the seed) taken once:
  // every cache and set of module-version pairs hashes its keys through here.
  static const std::uint32_t seed = platform::murmur3::mix(
      platform::murmur3::kProductSeed, static_cast<std::uint32_t>(platform::textHash("Tuple2")));
  platform::murmur3::ProductHash hash(seed);
  hash.add(pair.first.hashCode()).add(pair.second.hashCode());
  return static_cast<std::size_t>(static_cast<std::uint32_t>(hash.result()));
}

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
  // Without a parent reference the chain is empty: no pair to remember.
  if (!start.parent0()) return;
  seen_.insert(ownPair(start));
  advanceFrom(start);
}

void ParentChain::Iterator::advanceFrom(const Project& from) {
  const auto pair = parentPair(from);
  if (!pair || seen_.contains(*pair)) {
    current_.reset();
    return;
  }
  current_ = (*lookup_)(*pair);
  if (current_) seen_.insert(*pair);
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
