// Pattern texts as the repository configuration writes them: constant text, variables in
// square brackets, optional groups in parentheses and property references "${name}" with
// an optional default after a "-" ("${name-default}"). Reading a text gives a
// PropertiesPattern; replacing its property references gives the Pattern the repository
// fills for every file.
//
// Immutable values and pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "darezeva/ivy/chunk_cases.h"
#include "darezeva/ivy/pattern.h"
#include "darezeva/util/either.h"

namespace darezeva::ivy {

class PropertiesPattern {
 public:
  class ChunkOrProperty;
  using Chunks = std::vector<ChunkOrProperty>;
  // Property name to value.
  using Properties = std::map<std::string, std::string, std::less<>>;

  // How deep groups and defaults may nest in a text that parse reads; a group or a
  // reference opened deeper is not read, like an unclosed one.
  static constexpr std::size_t kMaxNestingDepth = 32;

  PropertiesPattern() = default;
  explicit PropertiesPattern(Chunks chunks) : chunks_(std::move(chunks)) {}

  // Reads as many chunks from the start of `text` as form complete constructs; the rest
  // of the text, from the first construct that cannot be completed (an unclosed bracket,
  // group or reference, an empty name, a lone special character among "[]{}()$"), is
  // ignored. Never fails: a text that cannot be read at all gives no chunks.
  [[nodiscard]] static PropertiesPattern parse(std::string_view text);

  [[nodiscard]] const Chunks& chunks() const noexcept { return chunks_; }

  // The Pattern with every reference replaced: by the value `properties` holds for its
  // name (as constant text), else by its default, converted without properties and
  // spliced in place. The error "Property(ies) not found: " + one entry per failing
  // chunk, joined by ", ": the name of a reference without value or default, or the whole
  // error text of a group or default that fails.
  [[nodiscard]] util::Either<std::string, Pattern> substituteProperties(
      const Properties& properties) const;

  friend bool operator==(const PropertiesPattern& a, const PropertiesPattern& b);
  [[nodiscard]] std::int32_t hashCode() const;
  // "PropertiesPattern(List(Const(a), Prop(b, Some(List(Const(c))))))".
  [[nodiscard]] std::string toString() const;

 private:
  Chunks chunks_;
};

// One piece of a pattern text: constant text, a variable, an optional group or a property
// reference.
class PropertiesPattern::ChunkOrProperty {
 public:
  using Const = ConstChunk;
  using Var = VarChunk;
  using Opt = OptChunk<ChunkOrProperty>;
  // A reference; `defaultChunks` is present exactly when the text had a "-" part
  // (possibly empty).
  struct Prop {
    std::string name;
    std::optional<Chunks> defaultChunks;
    friend bool operator==(const Prop&, const Prop&) = default;
  };
  using Case = std::variant<Const, Var, Opt, Prop>;

  ChunkOrProperty(Const chunk) : data_(std::move(chunk)) {}
  ChunkOrProperty(Var chunk) : data_(std::move(chunk)) {}
  ChunkOrProperty(Opt chunk) : data_(std::move(chunk)) {}
  ChunkOrProperty(Prop chunk) : data_(std::move(chunk)) {}

  [[nodiscard]] const Case& data() const noexcept { return data_; }
  // The case as C, or nullptr when this chunk is another case.
  template <class C>
  [[nodiscard]] const C* getIf() const noexcept {
    return std::get_if<C>(&data_);
  }

  friend bool operator==(const ChunkOrProperty& a, const ChunkOrProperty& b);
  [[nodiscard]] std::int32_t hashCode() const;
  // "Const(a)", "Var(b)", "Opt(List(...))" or "Prop(name, None)".
  [[nodiscard]] std::string toString() const;

 private:
  Case data_;
};

std::ostream& operator<<(std::ostream& out, const PropertiesPattern& pattern);
std::ostream& operator<<(std::ostream& out, const PropertiesPattern::ChunkOrProperty& chunk);

}  // namespace darezeva::ivy
