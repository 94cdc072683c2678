// Ivy path patterns: an ordered list of chunks (constant text, a named variable, an
// optional group of further chunks) that the Ivy repositories fill with the coordinates of
// the file they look for, and the prefix operations with which the repository
// configuration moves a pattern from one base address to another.
//
// Patterns and chunks are immutable values shared freely between threads. A Pattern is a
// cheap handle; its leading constant text (constStart) is computed at most once, under the
// value's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "darezeva/ivy/chunk_cases.h"
#include "darezeva/util/either.h"
#include "platform/lazy.h"

namespace darezeva::ivy {

class Pattern {
 public:
  class Chunk;
  using Chunks = std::vector<Chunk>;
  // Variable name to value. Any entry counts as present, the empty text included.
  using Variables = std::map<std::string, std::string, std::less<>>;

  // The pattern without chunks.
  Pattern();
  explicit Pattern(Chunks chunks);
  [[nodiscard]] static Pattern apply(Chunks chunks) { return Pattern(std::move(chunks)); }

  // [organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/[type]s/
  // [artifact](-[classifier]).[ext], as 14 chunks; built once, on first use, and never
  // destroyed.
  [[nodiscard]] static const Pattern& defaultLayout();

  [[nodiscard]] const Chunks& chunks() const noexcept { return rep_->chunks; }

  // The pattern notation: constants as they are (nothing escaped), "[" name "]" for a
  // variable, "(" chunks ")" for a group; the empty text for no chunks.
  [[nodiscard]] std::string string() const;

  // Every variable `name`, at any depth, replaced by the `replacement` chunks, which are
  // spliced in as they are and not searched again. An equal pattern when `name` does not
  // occur.
  [[nodiscard]] Pattern substitute(std::string_view name, const Chunks& replacement) const;
  // substitute("defaultPattern", defaultLayout().chunks()).
  [[nodiscard]] Pattern substituteDefault() const;

  // The path: the texts of the chunks concatenated, a variable giving its value and a
  // group giving its texts only when every variable directly inside it is present (a
  // nested group that vanishes leaves its group standing). Nothing is escaped or
  // normalised. The error "Variables not found: " + the missing names outside groups,
  // one per occurrence, left to right, joined by ", ".
  [[nodiscard]] util::Either<std::string, std::string> substituteVariables(
      const Variables& variables) const;

  // A constant chunk of `text` in front of this pattern's chunks (never merged with a
  // following constant, even when `text` is empty).
  [[nodiscard]] Pattern addPrefix(std::string text) const;
  // The texts of the leading constant chunks, joined; empty when the first chunk is no
  // constant. Computed once.
  [[nodiscard]] const std::string& constStart() const;
  // Whether constStart begins with `text` (always for the empty text).
  [[nodiscard]] bool startsWith(std::string_view text) const;
  // The leading constant chunks merged into one constant holding constStart without
  // `text` at its start (removed once, only when constStart begins with it), followed by
  // the rest of the chunks.
  [[nodiscard]] Pattern stripPrefix(std::string_view text) const;

  // Structural over the chunks; constStart takes no part.
  friend bool operator==(const Pattern& a, const Pattern& b);
  [[nodiscard]] std::int32_t hashCode() const;
  // "Pattern(List(Var(organisation), Const(/), Opt(List(...))))".
  [[nodiscard]] std::string toString() const;

 private:
  struct Rep {
    Chunks chunks;
    platform::OnceValue<std::string> constStart;
  };
  std::shared_ptr<const Rep> rep_;
};

// One piece of a pattern: a constant text, a variable or an optional group.
class Pattern::Chunk {
 public:
  using Const = ConstChunk;
  using Var = VarChunk;
  using Opt = OptChunk<Chunk>;
  using Case = std::variant<Const, Var, Opt>;

  Chunk(Const chunk) : data_(std::move(chunk)) {}
  Chunk(Var chunk) : data_(std::move(chunk)) {}
  Chunk(Opt chunk) : data_(std::move(chunk)) {}

  [[nodiscard]] const Case& data() const noexcept { return data_; }
  // The case as C, or nullptr when this chunk is another case.
  template <class C>
  [[nodiscard]] const C* getIf() const noexcept {
    return std::get_if<C>(&data_);
  }

  // The chunk in pattern notation (see Pattern::string).
  [[nodiscard]] std::string string() const;
  friend bool operator==(const Chunk& a, const Chunk& b);
  [[nodiscard]] std::int32_t hashCode() const;
  // "Const(text)", "Var(name)" or "Opt(List(...))".
  [[nodiscard]] std::string toString() const;

 private:
  Case data_;
};

// The `+:` operation: `chunk` followed by the chunks of `pattern` (never merged).
[[nodiscard]] Pattern operator+(Pattern::Chunk chunk, const Pattern& pattern);

std::ostream& operator<<(std::ostream& out, const Pattern& pattern);
std::ostream& operator<<(std::ostream& out, const Pattern::Chunk& chunk);

}  // namespace darezeva::ivy
