// Mirrors: rules that send the requests meant for some repositories to another
// location. A Maven mirror replaces the Maven repositories whose root is exactly one of
// its sources ("*": every Maven repository) by one at its destination; a tree mirror
// takes its sources as URL prefixes and moves a Maven or Ivy repository that lies under
// one to the same place under its destination. A replacement never keeps credentials.
//
// Mirrors are immutable values shared between threads. Their printed forms and messages
// show a password in a source or destination URL as "****".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/repository.h"
#include "darezeva/util/either.h"

namespace darezeva::params {

class Mirror {
 public:
  using Ptr = std::shared_ptr<const Mirror>;
  using RepositoryPtr = std::shared_ptr<const core::Repository>;

  virtual ~Mirror() = default;

  // The rewritten copy of `repository` when this mirror applies to it, else nothing.
  [[nodiscard]] virtual std::optional<RepositoryPtr> matches(
      const RepositoryPtr& repository) const = 0;

  // Same kind, same sources and destination.
  [[nodiscard]] virtual bool equals(const Mirror& other) const = 0;
  [[nodiscard]] virtual std::int32_t hashCode() const = 0;
  // "MavenMirror(List(a, b), dest)" or "TreeMirror(List(a, b), dest)".
  [[nodiscard]] virtual std::string toString() const = 0;
  friend bool operator==(const Mirror& a, const Mirror& b) { return a.equals(b); }

  // One mirror string: an optional "tree:" or "maven:" prefix (a Maven mirror without
  // one), then the body of parseMirrorString. The error, for a body without "=":
  // "Invalid mirror definition '" + body + "', expected 'dest=source1;source2;...'".
  [[nodiscard]] static util::Either<std::string, Ptr> parse(std::string_view text);
  // A body "dest=source1;source2;...": the destination before the first "=", the
  // sources the ";"-separated pieces after it, all trimmed of blanks and control
  // characters, empty sources dropped. Either may be empty.
  [[nodiscard]] static util::Either<std::string, std::pair<std::string, std::vector<std::string>>>
  parseMirrorString(std::string_view body);

  // Each repository offered to the mirrors in order, the first replacement kept (and not
  // offered again), a repository no mirror matches kept as it is; then of equal
  // repositories only the first stays, in place.
  [[nodiscard]] static std::vector<RepositoryPtr> replace(
      const std::vector<RepositoryPtr>& repositories, const std::vector<Ptr>& mirrors);
};

std::ostream& operator<<(std::ostream& out, const Mirror& mirror);

class MavenMirror final : public Mirror {
 public:
  MavenMirror(std::vector<std::string> from, std::string to);
  [[nodiscard]] static std::shared_ptr<const MavenMirror> apply(std::vector<std::string> from,
                                                                std::string to);

  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }

  // A Maven repository whose root equals a source exactly (or any, with "*"): its root
  // set to the destination as written, no credentials, versionsCheckHasModule off.
  [[nodiscard]] std::optional<RepositoryPtr> matches(
      const RepositoryPtr& repository) const override;
  [[nodiscard]] bool equals(const Mirror& other) const override;
  [[nodiscard]] std::int32_t hashCode() const override;
  [[nodiscard]] std::string toString() const override;

 private:
  std::vector<std::string> from_;
  std::string to_;
  bool matchesAll_;
};

class TreeMirror final : public Mirror {
 public:
  TreeMirror(std::vector<std::string> from, std::string to);
  [[nodiscard]] static std::shared_ptr<const TreeMirror> apply(std::vector<std::string> from,
                                                               std::string to);

  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }

  // A Maven repository whose root is the first matching source or lies under it at a "/"
  // boundary, or an Ivy repository whose leading constant texts (artifact pattern, and
  // metadata pattern when it has one) both begin with it: the same relative location
  // under the destination, no credentials, every other setting kept.
  [[nodiscard]] std::optional<RepositoryPtr> matches(
      const RepositoryPtr& repository) const override;
  [[nodiscard]] bool equals(const Mirror& other) const override;
  [[nodiscard]] std::int32_t hashCode() const override;
  [[nodiscard]] std::string toString() const override;

 private:
  std::vector<std::string> from_;
  std::string to_;
};

}  // namespace darezeva::params
