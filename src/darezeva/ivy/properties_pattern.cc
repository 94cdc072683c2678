/*
 * Turns a pattern text into chunks with a PEGTL grammar, and turns those chunks into a Pattern
 * once property values are known. While reading, the control hooks open a Builder frame at each
 * group or reference, the actions add what they read to the innermost frame, and a completed
 * construct is closed and added as one chunk to the frame below. Conversion recurses through
 * groups and defaults and gathers the errors of one level before it reports them. Hash, equality
 * and printing follow the same chunk structure.
 */
#include "darezeva/ivy/properties_pattern.h"

#include <span>
#include <tao/pegtl.hpp>
#include <utility>

#include "darezeva/util/traverse.h"
#include "darezeva/util/validation_nel.h"
#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::ivy {
namespace {

namespace pegtl = tao::pegtl;
using Chunk = PropertiesPattern::ChunkOrProperty;
using Chunks = PropertiesPattern::Chunks;

// The chunks read so far: one frame for the whole text and one for each group or
// reference being read. A construct's frame is dropped when the construct fails, so the
// chunks read inside it vanish with it.
class Builder {
 public:
  struct Frame {
    std::string name;
    bool hasDefault = false;
    Chunks chunks;
  };

  // The first frame belongs to the whole text. It stays for the Builder's life, because close is
  // called only for a construct that open was called for.
  Builder() : frames_(1) {}

  // The reference holds only until the next open or close, which may move or remove frames.
  Frame& top() { return frames_.back(); }
  // The number of groups and references open around the current position.
  std::size_t depth() const noexcept { return frames_.size() - 1; }
  void open() { frames_.emplace_back(); }
  Frame close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return frame;
  }
  // Moves the chunks out of the outermost frame, so it is called once, on a Builder that is no
  // longer needed.
  Chunks result() && { return std::move(frames_.front().chunks); }

 private:
  std::vector<Frame> frames_;
};

namespace grammar {

// Texts without the seven special characters "[]{}()$" (and, for the second, "-").
struct chars : pegtl::plus<pegtl::not_one<'[', ']', '{', '}', '(', ')', '$'>> {};
// A property name ends at its first hyphen, while a default may contain more: "${a-b-c}" has the
// name "a" and the default text "b-c".
struct no_hyphen_chars : pegtl::plus<pegtl::not_one<'[', ']', '{', '}', '(', ')', '$', '-'>> {};

// Succeeds while the construct just opened is within the nesting bound, so that no text
// can make the reader recurse without limit.
struct nesting_allowed {
  using rule_t = nesting_allowed;
  using subs_t = pegtl::empty_list;

  template <pegtl::apply_mode, pegtl::rewind_mode, template <typename...> class,
            template <typename...> class, typename ParseInput>
  [[nodiscard]] static bool match(ParseInput& /*in*/, Builder& builder) noexcept {
    // Consumes no text. The construct's own frame is already open here, so the 32nd nested
    // construct passes with depth 32 and the 33rd fails. The construct around it then finds an
    // opening character where its closing one must stand and fails too, and so on outwards to the
    // outermost.
    return builder.depth() <= PropertiesPattern::kMaxNestingDepth;
  }
};

// Declared ahead because groups and defaults contain chunks, which may again be groups and
// references.
struct chunks;
// A rule of its own, so that the action storing constant text does not also run for the chars
// inside a variable.
struct constant : chars {};
struct variable : pegtl::seq<pegtl::one<'['>, chars, pegtl::one<']'>> {};
struct optional : pegtl::seq<pegtl::one<'('>, nesting_allowed, chunks, pegtl::one<')'>> {};
struct property_name : no_hyphen_chars {};
// The chunks may be none, so "${a-}" still matches and has an empty default.
struct property_default : pegtl::seq<pegtl::one<'-'>, chunks> {};
struct property : pegtl::seq<pegtl::string<'$', '{'>, nesting_allowed, property_name,
                             pegtl::opt<property_default>, pegtl::one<'}'>> {};
// No end-of-text test: whatever follows the last complete chunk is ignored.
struct chunks : pegtl::star<pegtl::sor<constant, property, variable, optional>> {};

}  // namespace grammar

// Rules without a specialisation below have no action; their text is handled by the rule that
// contains them.
template <class Rule>
struct Action : pegtl::nothing<Rule> {};

template <>
struct Action<grammar::constant> {
  // The rule takes as many characters as it can, so an unbroken run of ordinary text becomes a
  // single chunk.
  template <class ActionInput>
  static void apply(const ActionInput& in, Builder& builder) {
    builder.top().chunks.push_back(Chunk::Const{in.string()});
  }
};

template <>
struct Action<grammar::variable> {
  // Runs only after the closing bracket has matched, so an unclosed variable adds nothing.
  template <class ActionInput>
  static void apply(const ActionInput& in, Builder& builder) {
    const std::string_view text = in.string_view();
    // Cuts off the two brackets: "[ext]" has 5 characters, and the 3 from position 1 give "ext".
    // The rule needs at least one character between the brackets, so the subtraction cannot go
    // below zero.
    builder.top().chunks.push_back(Chunk::Var{std::string(text.substr(1, text.size() - 2))});
  }
};

template <>
struct Action<grammar::property_name> {
  template <class ActionInput>
  static void apply(const ActionInput& in, Builder& builder) {
    // The top frame is the one opened for this reference, so the name is dropped with it if the
    // closing brace does not follow.
    builder.top().name = in.string();
  }
};

template <>
struct Action<grammar::property_default> {
  // The chunks of the default are already in the frame by now. The flag is still needed, because
  // an empty default and no default both leave the frame without chunks.
  static void apply0(Builder& builder) { builder.top().hasDefault = true; }
};

// Opens a frame when a group or a reference starts and closes it as it ends.
template <class Rule>
struct Control : pegtl::normal<Rule> {};

// Keeps open and close in pairs: each start is followed by either failure, which discards the
// frame here, or success, which the derived controls define to use its contents.
template <class Rule>
struct FrameControl : pegtl::normal<Rule> {
  template <class ParseInput>
  static void start(const ParseInput& /*in*/, Builder& builder) {
    builder.open();
  }
  template <class ParseInput>
  static void failure(const ParseInput& /*in*/, Builder& builder) {
    builder.close();
  }
};

template <>
struct Control<grammar::optional> : FrameControl<grammar::optional> {
  template <class ParseInput>
  static void success(const ParseInput& /*in*/, Builder& builder) {
    // Closing comes first, so that top() on the next line is the enclosing frame and not the
    // group's own.
    Builder::Frame frame = builder.close();
    builder.top().chunks.push_back(Chunk::Opt{std::move(frame.chunks)});
  }
};

template <>
struct Control<grammar::property> : FrameControl<grammar::property> {
  template <class ParseInput>
  static void success(const ParseInput& /*in*/, Builder& builder) {
    Builder::Frame frame = builder.close();
    std::optional<Chunks> defaultChunks;
    // Without a hyphen part the optional stays empty, which later makes a missing property an
    // error.
    if (frame.hasDefault) defaultChunks = std::move(frame.chunks);
    builder.top().chunks.push_back(Chunk::Prop{std::move(frame.name), std::move(defaultChunks)});
  }
};

// One chunk converted to pattern chunks, or its error entries.
using Converted = util::ValidationNel<std::string, Pattern::Chunks>;

// Declared ahead because nested and convert call each other, one level of chunks at a time.
util::Either<std::string, Pattern> convert(const Chunks& chunks,
                                           const PropertiesPattern::Properties& properties);

// A nested conversion counts as one entry: its whole error text.
Converted nested(const Chunks& chunks, const PropertiesPattern::Properties& properties) {
  const util::Either<std::string, Pattern> pattern = convert(chunks, properties);
  // The inner text keeps its own heading: "(${a})${b}" without properties gives "Property(ies) not
  // found: Property(ies) not found: a, b".
  if (!pattern) return Converted::FailureBuilder::apply(pattern.error());
  return Converted::SuccessBuilder::apply(pattern->chunks());
}

// Each chunk gives a list, since a default may expand to no chunk or to several, while the other
// successful cases give exactly one.
Converted convertChunk(const Chunk& chunk, const PropertiesPattern::Properties& properties) {
  if (const auto* constant = chunk.getIf<Chunk::Const>()) {
    return Converted::SuccessBuilder::apply({Pattern::Chunk::Const{constant->value}});
  }
  if (const auto* var = chunk.getIf<Chunk::Var>()) {
    return Converted::SuccessBuilder::apply({Pattern::Chunk::Var{var->name}});
  }
  if (const auto* opt = chunk.getIf<Chunk::Opt>()) {
    return nested(opt->chunks, properties).map([](const Pattern::Chunks& inner) {
      return Pattern::Chunks{Pattern::Chunk::Opt{inner}};
    });
  }
  // The three other cases have returned above, so the get cannot throw.
  const auto& prop = std::get<Chunk::Prop>(chunk.data());
  if (const auto it = properties.find(prop.name); it != properties.end()) {
    // The value is not read as a pattern: a value "[x]" stays constant text and does not become a
    // variable.
    return Converted::SuccessBuilder::apply({Pattern::Chunk::Const{it->second}});
  }
  // The empty map applies at every depth of the default: when "a" is missing, "${a-${b}}" fails
  // even if "b" has a value, while "${a-${b-c}}" gives "c".
  if (prop.defaultChunks) return nested(*prop.defaultChunks, {});
  return Converted::FailureBuilder::apply(prop.name);
}

util::Either<std::string, Pattern> convert(const Chunks& chunks,
                                           const PropertiesPattern::Properties& properties) {
  // Converts all chunks even after a failure, so that one message can name each failing chunk of
  // this level.
  const auto converted =
      util::Traverse::TraverseOps<Chunk>(std::span<const Chunk>(chunks))
          .validationNelTraverse([&](const Chunk& c) { return convertChunk(c, properties); });
  if (!converted.isSuccess()) {
    std::string message = "Property(ies) not found: ";
    const std::vector<std::string>& entries = converted.either().error().toVector();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) message += ", ";
      message += entries[i];
    }
    return util::Either<std::string, Pattern>(std::unexpect, std::move(message));
  }
  Pattern::Chunks out;
  for (const Pattern::Chunks& piece : *converted.either()) {
    // Pieces are joined in order and neighbouring constants are not merged: "a${b}" with "b" set
    // to "c" gives Const(a), Const(c), which is not equal to a pattern holding Const(ac).
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return Pattern(std::move(out));
}

// Covers both fields that equality compares, so equal references hash alike. An absent default and
// an empty one go through different functions.
std::int32_t chunkHash(const Chunk::Prop& prop) {
  const std::int32_t defaultHash =
      prop.defaultChunks ? platform::murmur3::someHash(chunksHash(*prop.defaultChunks))
                         : platform::noneHash();
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "Prop",
                                             {platform::textHash(prop.name), defaultHash});
}

std::string printedChunk(const Chunk::Prop& prop) {
  return platform::printRecord("Prop", prop.name, prop.defaultChunks);
}

}  // namespace

PropertiesPattern PropertiesPattern::parse(std::string_view text) {
  Builder builder;
  // The input refers to `text` without copying it, but the actions copy what they store, so the
  // result does not depend on `text` afterwards. Lazy tracking skips line and column counting, as
  // no position is reported.
  pegtl::memory_input<pegtl::tracking_mode::lazy> in(text.data(), text.size(), "pattern");
  // `chunks` always matches (possibly nothing), and no rule raises.
  (void)pegtl::parse<grammar::chunks, Action, Control>(in, builder);
  return PropertiesPattern(std::move(builder).result());
}

util::Either<std::string, Pattern> PropertiesPattern::substituteProperties(
    const Properties& properties) const {
  return convert(chunks_, properties);
}

bool operator==(const PropertiesPattern& a, const PropertiesPattern& b) {
  return a.chunks_ == b.chunks_;
}

std::int32_t PropertiesPattern::hashCode() const {
  return platform::murmur3::namedProductHash(platform::murmur3::kProductSeed, "PropertiesPattern",
                                             {chunksHash(chunks_)});
}

std::string PropertiesPattern::toString() const {
  return platform::printRecord("PropertiesPattern", chunks_);
}

bool operator==(const PropertiesPattern::ChunkOrProperty& a,
                const PropertiesPattern::ChunkOrProperty& b) {
  // Compares the case first and then its contents, so Const(a) and Var(a) differ.
  return a.data_ == b.data_;
}

std::int32_t PropertiesPattern::ChunkOrProperty::hashCode() const {
  return std::visit([](const auto& chunk) { return chunkHash(chunk); }, data_);
}

std::string PropertiesPattern::ChunkOrProperty::toString() const {
  return std::visit([](const auto& chunk) { return printedChunk(chunk); }, data_);
}

std::ostream& operator<<(std::ostream& out, const PropertiesPattern& pattern) {
  return out << pattern.toString();
}

std::ostream& operator<<(std::ostream& out, const PropertiesPattern::ChunkOrProperty& chunk) {
  return out << chunk.toString();
}

}  // namespace darezeva::ivy
