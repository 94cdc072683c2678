// How deeply the general entities that a document declares nest inside one another.
// Internal to this folder: expat expands a reference inside an entity's replacement text
// by recursing, so a long chain of entities, each referring to the one before, would
// exhaust the stack of the thread that parses; the event parse refuses such documents
// by this measure before any of their entities is expanded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace darezeva::core::compatibility {

class EntityNesting {
 public:
  // The deepest nesting accepted: an entity whose expansion goes through more entities
  // than this (counting itself) is refused. Real documents nest two or three deep.
  static constexpr int kMaxDepth = 64;

  // Records the declaration of the general entity `name` with the replacement text
  // `value` (empty for an external entity, which is never expanded) and answers whether
  // every declared entity still nests at most kMaxDepth deep. References to entities not
  // yet declared count once they are declared; entities that refer to one another in a
  // cycle never satisfy the bound. A repeated declaration is ignored (the first holds).
  [[nodiscard]] bool declare(std::string_view name, std::string_view value);

 private:
  struct Entity {
    bool declared = false;
    int depth = 0;
    // The declared entities whose replacement text refers to this one.
    std::vector<std::string> referrers;
  };

  std::unordered_map<std::string, Entity> entities_;
};

}  // namespace darezeva::core::compatibility
