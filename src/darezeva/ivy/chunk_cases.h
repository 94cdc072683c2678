// The chunk cases that path patterns and pattern texts share: constant text, a named
// variable and an optional group of further chunks, with their equality, hash and printed
// form. Each pattern form names them as its own nested types; a group holds chunks of the
// form it belongs to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::ivy {

// Text that goes into a path unchanged.
struct ConstChunk {
  std::string value;
  friend bool operator==(const ConstChunk&, const ConstChunk&) = default;
};

// A variable, filled from the map by its name.
struct VarChunk {
  std::string name;
  friend bool operator==(const VarChunk&, const VarChunk&) = default;
};

// A group that contributes only when every variable directly inside it is present.
template <class Chunk>
struct OptChunk {
  std::vector<Chunk> chunks;
  friend bool operator==(const OptChunk&, const OptChunk&) = default;
};

// The hash of a sequence of chunks, each by its hashCode().
template <class Chunk>
[[nodiscard]] std::int32_t chunksHash(const std::vector<Chunk>& chunks) {
  return platform::murmur3::seqHash(chunks, [](const Chunk& c) { return c.hashCode(); });
}

// The product hashes of "Const(value)", "Var(name)" and "Opt(chunks)".
[[nodiscard]] inline std::int32_t chunkHash(const ConstChunk& chunk) {
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Const",
                                             {platform::textHash(chunk.value)});
}
[[nodiscard]] inline std::int32_t chunkHash(const VarChunk& chunk) {
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Var",
                                             {platform::textHash(chunk.name)});
}
template <class Chunk>
[[nodiscard]] std::int32_t chunkHash(const OptChunk<Chunk>& chunk) {
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Opt",
                                             {chunksHash(chunk.chunks)});
}

// "Const(value)" (the text as it is), "Var(name)" and "Opt(List(...))".
[[nodiscard]] inline std::string printedChunk(const ConstChunk& chunk) {
  return platform::printRecord("Const", chunk.value);
}
[[nodiscard]] inline std::string printedChunk(const VarChunk& chunk) {
  return platform::printRecord("Var", chunk.name);
}
template <class Chunk>
[[nodiscard]] std::string printedChunk(const OptChunk<Chunk>& chunk) {
  return platform::printRecord("Opt", chunk.chunks);
}

}  // namespace darezeva::ivy
