/*
 * Reads mirror strings and rewrites repositories by them. parse picks the kind from the prefix,
 * hands the body to parseMirrorString and builds a MavenMirror or a TreeMirror; replace then
 * offers each repository to the mirrors through the virtual matches and drops duplicates from the
 * result. matches returns a rewritten copy, or nothing when the mirror doesn't apply. Equality and
 * hashes use the full sources and destination, while printed forms and error messages go through
 * masking first.
 */
#include "darezeva/params/mirror.h"

#include <algorithm>

#include "darezeva/ivy/ivy_repository.h"
#include "darezeva/maven/maven_repository.h"
#include "platform/hashing.h"
#include "platform/printing.h"
#include "platform/text.h"
#include "platform/url.h"

namespace darezeva::params {
namespace {

std::vector<std::string> maskedAll(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(platform::maskedUrl(text));
  return out;
}

// A mirror body as it may be quoted: each "=" or ";" separated piece masked.
std::string maskedBody(std::string_view body) {
  // Masking piece by piece lets each URL in the body be recognised on its own. The separators are
  // copied back, so "d=a;b" keeps its shape in the message.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = body.find_first_of("=;", start);
    out += platform::maskedUrl(body.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    out += body[end];
    start = end + 1;
  }
}

std::string printedMirror(std::string_view kind, const std::vector<std::string>& from,
                          const std::string& to) {
  return std::string(kind) + "(" + platform::printed(maskedAll(from)) + ", " +
         platform::maskedUrl(to) + ")";
}

// Hashes the unmasked texts, the same ones equals compares, so equal mirrors hash alike. The kind
// is mixed in to set apart a Maven and a tree mirror with the same fields, and the order of the
// sources counts.
std::int32_t mirrorHash(std::string_view kind, const std::vector<std::string>& from,
                        const std::string& to) {
  return platform::RecordHash(kind)
      .add(platform::murmur3::seqHash(from,
                                      [](const std::string& s) { return platform::textHash(s); }))
      .addText(to)
      .result();
}

}  // namespace

util::Either<std::string, std::pair<std::string, std::vector<std::string>>>
Mirror::parseMirrorString(std::string_view body) {
  using Result = util::Either<std::string, std::pair<std::string, std::vector<std::string>>>;
  // Only the first "=" separates, so later ones stay part of the sources.
  const std::size_t equals = body.find('=');
  if (equals == std::string_view::npos) {
    return std::unexpected("Invalid mirror definition '" + maskedBody(body) +
                           "', expected 'dest=source1;source2;...'");
  }
  std::string destination(platform::trim(body.substr(0, equals)));
  std::vector<std::string> sources;
  const std::string_view rest = body.substr(equals + 1);
  std::size_t start = 0;
  for (;;) {
    // Without a further ";" end is npos and substr cuts the oversized length to what is left.
    // After a closing ";" start equals the size, which substr still accepts and answers with an
    // empty piece. For "a; ;b" the pieces are "a", "" and "b", and the sources a and b.
    const std::size_t end = rest.find(';', start);
    const std::string_view piece = platform::trim(rest.substr(start, end - start));
    if (!piece.empty()) sources.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return Result(std::pair(std::move(destination), std::move(sources)));
}

util::Either<std::string, Mirror::Ptr> Mirror::parse(std::string_view text) {
  using Result = util::Either<std::string, Ptr>;
  bool tree = false;
  std::string_view body = text;
  // The prefix is looked for before any trimming, so it must stand at the very start of the text.
  // The removed lengths 5 and 6 include the colon.
  if (body.starts_with("tree:")) {
    tree = true;
    body.remove_prefix(5);
  } else if (body.starts_with("maven:")) {
    body.remove_prefix(6);
  }
  auto parsed = parseMirrorString(body);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // These names refer into parsed, so the strings are moved out of it into the mirror without a
  // copy.
  auto& [to, from] = *parsed;
  if (tree) return Result(TreeMirror::apply(std::move(from), std::move(to)));
  return Result(MavenMirror::apply(std::move(from), std::move(to)));
}

std::vector<Mirror::RepositoryPtr> Mirror::replace(const std::vector<RepositoryPtr>& repositories,
                                                   const std::vector<Ptr>& mirrors) {
  std::vector<RepositoryPtr> out;
  out.reserve(repositories.size());
  for (const RepositoryPtr& repository : repositories) {
    RepositoryPtr kept = repository;
    for (const Ptr& mirror : mirrors) {
      // The mirror gets the original repository, not kept, and the loop stops at the first hit.
      // With mirrors a to b and b to c, a repository at a therefore ends at b.
      if (std::optional<RepositoryPtr> replacement = mirror->matches(repository)) {
        kept = std::move(*replacement);
        break;
      }
    }
    // Duplicates are judged after replacement and by value, so two repositories sent to the same
    // place collapse into one when their remaining settings agree too. The first one fixes the
    // position.
    const bool seen = std::any_of(out.begin(), out.end(), [&kept](const RepositoryPtr& earlier) {
      return *earlier == *kept;
    });
    if (!seen) out.push_back(std::move(kept));
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Mirror& mirror) {
  return out << mirror.toString();
}

// matchesAll_ is computed from from_, since the parameter has already been moved away. Members are
// initialised in declaration order, so from_ must stay declared before matchesAll_.
MavenMirror::MavenMirror(std::vector<std::string> from, std::string to)
    : from_(std::move(from)),
      to_(std::move(to)),
      matchesAll_(std::find(from_.begin(), from_.end(), "*") != from_.end()) {}

std::shared_ptr<const MavenMirror> MavenMirror::apply(std::vector<std::string> from,
                                                      std::string to) {
  return std::make_shared<const MavenMirror>(std::move(from), std::move(to));
}

std::optional<Mirror::RepositoryPtr> MavenMirror::matches(const RepositoryPtr& repository) const {
  // A null pointer or another kind of repository fails the cast and is left to the next mirror.
  const auto* maven = dynamic_cast<const maven::MavenRepository*>(repository.get());
  if (maven == nullptr) return std::nullopt;
  // The comparison is on the plain text, so a root that differs only by a closing "/" doesn't
  // match.
  if (!matchesAll_ && std::find(from_.begin(), from_.end(), maven->root()) == from_.end()) {
    return std::nullopt;
  }
  return maven->withRoot(to_)->withAuthentication(std::nullopt)->withVersionsCheckHasModule(false);
}

// matchesAll_ follows from from_, so it needs no comparison of its own.
bool MavenMirror::equals(const Mirror& other) const {
  const auto* that = dynamic_cast<const MavenMirror*>(&other);
  return that != nullptr && from_ == that->from_ && to_ == that->to_;
}

std::int32_t MavenMirror::hashCode() const { return mirrorHash("MavenMirror", from_, to_); }

std::string MavenMirror::toString() const { return printedMirror("MavenMirror", from_, to_); }

TreeMirror::TreeMirror(std::vector<std::string> from, std::string to)
    : from_(std::move(from)), to_(std::move(to)) {}

std::shared_ptr<const TreeMirror> TreeMirror::apply(std::vector<std::string> from, std::string to) {
  return std::make_shared<const TreeMirror>(std::move(from), std::move(to));
}

std::optional<Mirror::RepositoryPtr> TreeMirror::matches(const RepositoryPtr& repository) const {
  if (const auto* maven = dynamic_cast<const maven::MavenRepository*>(repository.get())) {
    const std::string& root = maven->root();
    for (const std::string& source : from_) {
      // With source "s" and destination "d", root "s" becomes "d" and "s/x" becomes "d/x". Root
      // "sx" is skipped because its rest "x" doesn't start at a "/". The first source that passes
      // both tests wins, even if a later one is longer.
      if (!root.starts_with(source)) continue;
      const std::string_view rest = std::string_view(root).substr(source.size());
      if (!rest.empty() && !rest.starts_with('/')) continue;
      return maven->withRoot(to_ + std::string(rest))->withAuthentication(std::nullopt);
    }
    return std::nullopt;
  }
  if (const auto* ivy = dynamic_cast<const ivy::IvyRepository*>(repository.get())) {
    const std::optional<ivy::Pattern>& metadata = ivy->metadataPatternOpt();
    for (const std::string& source : from_) {
      if (!ivy->pattern().startsWith(source)) continue;
      // Both patterns must move together, so a source that fits only the artifact pattern is
      // passed over and the next one is tried. Without a metadata pattern, movedMetadata stays
      // empty and so does the copy's.
      if (metadata && !metadata->startsWith(source)) continue;
      std::optional<ivy::Pattern> movedMetadata;
      if (metadata) movedMetadata = metadata->stripPrefix(source).addPrefix(to_);
      return ivy->withPattern(ivy->pattern().stripPrefix(source).addPrefix(to_))
          ->withMetadataPatternOpt(std::move(movedMetadata))
          ->withAuthentication(std::nullopt);
    }
  }
  return std::nullopt;
}

bool TreeMirror::equals(const Mirror& other) const {
  const auto* that = dynamic_cast<const TreeMirror*>(&other);
  return that != nullptr && from_ == that->from_ && to_ == that->to_;
}

std::int32_t TreeMirror::hashCode() const { return mirrorHash("TreeMirror", from_, to_); }

std::string TreeMirror::toString() const { return printedMirror("TreeMirror", from_, to_); }

}  // namespace darezeva::params
