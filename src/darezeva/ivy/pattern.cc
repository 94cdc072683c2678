/*
 * Represents a path template as a list of chunks (constants, variables and optional groups) and
 * turns it into text. Substitution works in two stages: substitute() swaps a variable for other
 * chunks and yields a new pattern, and substituteVariables() then resolves the remaining variables
 * to a path or reports the missing names. The prefix methods work on the run of constants at the
 * front, which is computed through a holder in the representation. Patterns are not changed in
 * place; each operation that alters one builds another.
 */
#include "darezeva/ivy/pattern.h"

#include <span>
#include <utility>

#include "darezeva/util/traverse.h"
#include "darezeva/util/validation_nel.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/url.h"

namespace darezeva::ivy {
namespace {

using Chunk = Pattern::Chunk;
using Chunks = Pattern::Chunks;
// The texts a chunk contributes, or the names it misses.
using Resolved = util::ValidationNel<std::string, std::vector<std::string>>;

// Splices the replacement in place of each matching variable, inside optional groups too. The
// inserted chunks are not scanned again, so a replacement that contains the same name does not
// loop.
Chunks substituted(const Chunks& chunks, std::string_view name, const Chunks& replacement) {
  Chunks out;
  out.reserve(chunks.size());
  for (const Chunk& chunk : chunks) {
    if (const auto* var = chunk.getIf<Chunk::Var>(); var && var->name == name) {
      out.insert(out.end(), replacement.begin(), replacement.end());
    } else if (const auto* opt = chunk.getIf<Chunk::Opt>()) {
      out.push_back(Chunk::Opt{substituted(opt->chunks, name, replacement)});
    } else {
      out.push_back(chunk);
    }
  }
  return out;
}

// Declared ahead because resolve() and resolveAll() call each other for nested groups.
Resolved resolveAll(const Chunks& chunks, const Pattern::Variables& variables);

Resolved resolve(const Chunk& chunk, const Pattern::Variables& variables) {
  if (const auto* constant = chunk.getIf<Chunk::Const>()) {
    return Resolved::SuccessBuilder::apply({constant->value});
  }
  if (const auto* var = chunk.getIf<Chunk::Var>()) {
    const auto it = variables.find(var->name);
    // The failure carries the bare name, which substituteVariables() puts into its message. Inside
    // a group it goes no further than the group.
    if (it == variables.end()) return Resolved::FailureBuilder::apply(var->name);
    return Resolved::SuccessBuilder::apply({it->second});
  }
  // A group that misses a name contributes nothing and reports nothing.
  Resolved inner = resolveAll(std::get<Chunk::Opt>(chunk.data()).chunks, variables);
  if (!inner.isSuccess()) return Resolved::SuccessBuilder::apply({});
  return inner;
}

// Resolves the chunks one by one and flattens their texts into a single list in chunk order. A
// skipped group adds an empty list, so it leaves no trace in the result.
Resolved resolveAll(const Chunks& chunks, const Pattern::Variables& variables) {
  return util::Traverse::TraverseOps<Chunk>(std::span<const Chunk>(chunks))
      .validationNelTraverse([&](const Chunk& chunk) { return resolve(chunk, variables); })
      .map([](const std::vector<std::vector<std::string>>& pieces) {
        std::vector<std::string> texts;
        for (const std::vector<std::string>& piece : pieces) {
          texts.insert(texts.end(), piece.begin(), piece.end());
        }
        return texts;
      });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

Pattern::Pattern() : Pattern(Chunks{}) {}

// The chunks go into a shared constant representation, so copies of a pattern share them. The
// second member starts empty.
Pattern::Pattern(Chunks chunks) : rep_(std::make_shared<const Rep>(Rep{std::move(chunks), {}})) {}

// With organisation org, module m, revision 1.0, type jar, artifact m and ext jar this gives
// "org/m/1.0/jars/m.jar": the groups whose variables are missing vanish together with their slash
// or dash. Adding scalaVersion 2.12 and sbtVersion 1.0 gives
// "org/m/scala_2.12/sbt_1.0/1.0/jars/m.jar".
const Pattern& Pattern::defaultLayout() {
  static const Pattern* const layout = new Pattern(Chunks{
      Chunk::Var{"organisation"},
      Chunk::Const{"/"},
      Chunk::Var{"module"},
      Chunk::Const{"/"},
      Chunk::Opt{{Chunk::Const{"scala_"}, Chunk::Var{"scalaVersion"}, Chunk::Const{"/"}}},
      Chunk::Opt{{Chunk::Const{"sbt_"}, Chunk::Var{"sbtVersion"}, Chunk::Const{"/"}}},
      Chunk::Var{"revision"},
      Chunk::Const{"/"},
      Chunk::Var{"type"},
      Chunk::Const{"s/"},
      Chunk::Var{"artifact"},
      Chunk::Opt{{Chunk::Const{"-"}, Chunk::Var{"classifier"}}},
      Chunk::Const{"."},
      Chunk::Var{"ext"},
  });
  return *layout;
}

std::string Pattern::string() const {
  std::string out;
  for (const Chunk& chunk : chunks()) out += chunk.string();
  return out;
}

Pattern Pattern::substitute(std::string_view name, const Chunks& replacement) const {
  return Pattern(substituted(chunks(), name, replacement));
}

// Call this before substituteVariables(): the inserted layout still has variables to resolve, and
// a "defaultPattern" left in place would itself be looked up as a variable.
Pattern Pattern::substituteDefault() const {
  return substitute("defaultPattern", defaultLayout().chunks());
}

util::Either<std::string, std::string> Pattern::substituteVariables(
    const Variables& variables) const {
  const Resolved resolved = resolveAll(chunks(), variables);
  // Only names missing outside optional groups get here, and no partial path is returned.
  if (!resolved.isSuccess()) {
    return util::Either<std::string, std::string>(
        std::unexpect,
        "Variables not found: " + joined(resolved.either().error().toVector(), ", "));
  }
  std::string path;
  for (const std::string& text : *resolved.either()) path += text;
  return path;
}

// The text becomes a chunk of its own and is not merged with a constant that follows.
Pattern Pattern::addPrefix(std::string text) const {
  return Chunk(Chunk::Const{std::move(text)}) + *this;
}

// Joins the constants before the first variable or optional group: "a/", "b/", [module] gives
// "a/b/". A group ends the run even if it holds only constants, because it may be left out of the
// path.
const std::string& Pattern::constStart() const {
  return rep_->constStart.get([this] {
    std::string start;
    for (const Chunk& chunk : chunks()) {
      const auto* constant = chunk.getIf<Chunk::Const>();
      if (constant == nullptr) break;
      start += constant->value;
    }
    return start;
  });
}

// Compares with the constant start alone, so a text that reaches into the first variable or group
// does not match.
bool Pattern::startsWith(std::string_view text) const {
  return std::string_view(constStart()).starts_with(text);
}

// Rebuilds the pattern with its leading constants merged into one chunk, shortened if it starts
// with `text`. From "a/", "b/", [module], stripping "a/" leaves "b/", [module]. A text that does
// not match leaves "a/b/", [module], and stripping the whole start leaves an empty constant in
// front.
Pattern Pattern::stripPrefix(std::string_view text) const {
  std::string start = constStart();
  if (std::string_view(start).starts_with(text)) start.erase(0, text.size());
  Chunks out{Chunk::Const{std::move(start)}};
  bool leading = true;
  for (const Chunk& chunk : chunks()) {
    // Skips only the constants already merged above; those after the first variable or group are
    // kept.
    if (leading && chunk.getIf<Chunk::Const>() != nullptr) continue;
    leading = false;
    out.push_back(chunk);
  }
  return Pattern(std::move(out));
}

// Compares the chunks and not the text they print, so "a", "b" and "ab" as constants make unequal
// patterns. The shared representation is merely a shortcut.
bool operator==(const Pattern& a, const Pattern& b) {
  return a.rep_ == b.rep_ || a.chunks() == b.chunks();
}

std::int32_t Pattern::hashCode() const {
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Pattern",
                                             {chunksHash(chunks())});
}

std::string Pattern::toString() const { return platform::printRecord("Pattern", chunks()); }

// Writes the template syntax, with variables in brackets and groups in parentheses, as in
// "[artifact](-[classifier])". Constants come out verbatim here, whereas toString() masks them.
std::string Pattern::Chunk::string() const {
  if (const auto* constant = getIf<Const>()) return constant->value;
  if (const auto* var = getIf<Var>()) return "[" + var->name + "]";
  std::string out = "(";
  for (const Chunk& chunk : std::get<Opt>(data_).chunks) out += chunk.string();
  out += ')';
  return out;
}

bool operator==(const Pattern::Chunk& a, const Pattern::Chunk& b) { return a.data_ == b.data_; }

std::int32_t Pattern::Chunk::hashCode() const {
  return std::visit([](const auto& chunk) { return chunkHash(chunk); }, data_);
}

std::string Pattern::Chunk::toString() const {
  // A constant may start with a URL's user information: never show its password.
  if (const auto* constant = getIf<Const>()) {
    return platform::printRecord("Const", platform::maskedUrl(constant->value));
  }
  return std::visit([](const auto& chunk) { return printedChunk(chunk); }, data_);
}

// Copies the chunks behind the new one, so the given pattern and its copies stay as they were.
Pattern operator+(Pattern::Chunk chunk, const Pattern& pattern) {
  Pattern::Chunks chunks;
  chunks.reserve(pattern.chunks().size() + 1);
  chunks.push_back(std::move(chunk));
  chunks.insert(chunks.end(), pattern.chunks().begin(), pattern.chunks().end());
  return Pattern(std::move(chunks));
}

std::ostream& operator<<(std::ostream& out, const Pattern& pattern) {
  return out << pattern.toString();
}

// Streams the masked form of toString(), not the verbatim text of string().
std::ostream& operator<<(std::ostream& out, const Pattern::Chunk& chunk) {
  return out << chunk.toString();
}

}  // namespace darezeva::ivy
