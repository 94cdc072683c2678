// The streaming POM reader: the element events of one POM document become updates of a
// PomParserState, from which the project is then assembled; no tree is built.
//
// What an element means is decided by one table, built once per process, from complete
// element paths to handlers. An element whose path has no entry is looked up once more
// with its own name replaced by "*" (how every child of a properties element is found);
// an element matched by neither is ignored, but its children are still matched by their
// own paths. Handlers hold only their path and their action, so the same handlers serve
// every read; everything a document changes lives in the reader's state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "darezeva/core/coordinates.h"
#include "darezeva/core/dependency.h"
#include "darezeva/core/info.h"
#include "darezeva/core/profile.h"
#include "darezeva/maven/pom_parser_state.h"
#include "darezeva/util/sax_handler.h"

namespace darezeva::maven {

// Used for one document only, on the thread that runs its parse: construct it, hand it to
// xmlParseSax with the POM text, then call state().project(). A handler that cannot
// complete its element raises and so ends the read: MissingValueError for a dependency
// without groupId or artifactId and for an activation property without name;
// core::AssertionError for a dependency coordinate or version holding "/" or "\".
class PomParser final : public util::SaxHandler {
 public:
  using State = PomParserState;

  // An element path, innermost element first (project/parent/groupId is groupId, parent,
  // project).
  using Path = std::vector<std::string>;

  // A shared immutable path key: an element name (head) and the path of its parent
  // (tail), with the hash stored when the cell is made. The empty path (Nil) hashes to
  // 78321; a cell to 31 * (31 + textHash(head)) + hash(tail), wrapping at 32 bits.
  class CustomList {
   public:
    // Nil.
    CustomList() = default;
    // Cons(head, tail).
    CustomList(std::string head, CustomList tail);
    // The key of `path` (innermost first); Nil for the empty path.
    [[nodiscard]] static CustomList of(std::span<const std::string> path);
    // The hash of Cons(head, tail) for a tail of hash `tailHash`.
    [[nodiscard]] static std::int32_t consHash(std::string_view head,
                                               std::int32_t tailHash) noexcept;
    static constexpr std::int32_t kNilHash = 78321;

    [[nodiscard]] bool isNil() const noexcept { return cell_ == nullptr; }
    // Throws std::out_of_range on Nil.
    [[nodiscard]] const std::string& head() const;
    // Throws std::out_of_range("tail of empty list") on Nil.
    [[nodiscard]] const CustomList& tail() const;
    [[nodiscard]] std::int32_t hashCode() const noexcept;
    [[nodiscard]] std::size_t size() const noexcept;
    // Same length and equal names position by position; the stored hashes play no part.
    friend bool operator==(const CustomList& a, const CustomList& b) noexcept;

   private:
    struct Cell;
    std::shared_ptr<const Cell> cell_;
  };

  // The path written from the root with "/" between names ("project/parent/groupId"),
  // innermost first.
  [[nodiscard]] static Path pathOf(std::string_view path);
  // `prefix` extended by `relative`, written like pathOf's argument.
  [[nodiscard]] static Path under(const Path& prefix, std::string_view relative);

  class Handler;
  class ContentHandler;
  class PropertyHandler;
  class SectionHandler;
  using Handlers = std::vector<std::shared_ptr<const Handler>>;

  // The failure that ends a read when an element lacks a child it cannot do without.
  class MissingValueError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // Called with the state, the scope and the dependency when a dependency element ends.
  using AddDependency =
      std::function<void(State&, const core::Configuration&, const core::Dependency&)>;
  using AddProfile = std::function<void(State&, const core::Profile&)>;
  using AddLicense = std::function<void(State&, const core::Info::License&)>;
  using AddScm = std::function<void(State&, const core::Info::Scm&)>;

  // The eleven handlers of a dependency element at `prefix`: the dependency section, its
  // groupId, artifactId, version, optional, scope, type and classifier, the
  // exclusions/exclusion section and the exclusion's groupId and artifactId.
  [[nodiscard]] static Handlers dependencyHandlers(const Path& prefix, AddDependency add);
  // The 34 handlers of a profile element at `prefix`: the profile section, id,
  // activation/activeByDefault, the activation/property section, its name and value, the
  // os arch, family, name and version, jdk, the profile's two dependency lists and its
  // properties.
  [[nodiscard]] static Handlers profileHandlers(const Path& prefix, AddProfile add);
  // The licence section at `prefix` and its name, url, distribution and comments.
  [[nodiscard]] static Handlers licenseHandlers(const Path& prefix, AddLicense add);
  // The source-control section at `prefix` and its url, connection and
  // developerConnection.
  [[nodiscard]] static Handlers scmHandlers(const Path& prefix, AddScm add);

  // All 78 handlers of the table, in table order; built once, on first use, from any
  // thread, and never changed.
  [[nodiscard]] static const Handlers& handlers();
  // The handler the table binds to exactly this path, or null.
  [[nodiscard]] static const Handler* handlerAt(const CustomList& path);

  // Takes no characters until an element whose text is kept opens.
  PomParser() {
    setTakesCharacters(false);
    // Deep enough for every element of the table, so that a read grows it once at most.
    open_.reserve(kOpenReserved);
  }

  State& state() noexcept { return state_; }
  const State& state() const noexcept { return state_; }

  void startElement(std::string_view name) override;
  void characters(std::string_view text) override;
  // The name is not looked at; the open element closes. Throws std::out_of_range("tail
  // of empty list") when no element is open.
  void endElement(std::string_view name) override;

 private:
  // A content handler at `prefix` extended by `relative`.
  static std::shared_ptr<const Handler> contentAt(const Path& prefix, std::string_view relative,
                                                  std::function<void(State&, std::string_view)>);
  static void append(Handlers& to, Handlers more);

  struct HandlerNode;
  // The handler table as a tree of element names; built with handlers().
  static const HandlerNode& handlerTree();

  // An open element: the table's node of its path (null when no path of the table runs
  // through it, and then nothing below it is looked up), its handler (null for none) and
  // whether its text is kept (a content or property handler). The reader takes
  // characters while the innermost open element keeps its text.
  struct Open {
    const HandlerNode* node;
    const Handler* handler;
    bool keepsText;
  };

  static constexpr std::size_t kOpenReserved = 16;

  State state_;
  // The open elements, outermost first.
  std::vector<Open> open_;
  std::string textBuffer_;
};

// A handler bound to one element path; one of three kinds, which the reader dispatches on.
class PomParser::Handler {
 public:
  enum class Kind : std::uint8_t { kContent, kProperty, kSection };

  virtual ~Handler() = default;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // Innermost element first.
  [[nodiscard]] const Path& path() const noexcept { return path_; }

 protected:
  Handler(Kind kind, Path path) : kind_(kind), path_(std::move(path)) {}

 private:
  Kind kind_;
  Path path_;
};

// Receives the element's text with characters up to U+0020 trimmed from both ends.
class PomParser::ContentHandler final : public Handler {
 public:
  using Action = std::function<void(State&, std::string_view)>;
  ContentHandler(Path path, Action action)
      : Handler(Kind::kContent, std::move(path)), action_(std::move(action)) {}
  void content(State& state, std::string_view text) const { action_(state, text); }

 private:
  Action action_;
};

// Receives the element's name (moved out of the state's propertyNameOpt, which it then
// clears, so that the action can keep it without a copy) and its text untouched.
class PomParser::PropertyHandler final : public Handler {
 public:
  using Action = std::function<void(State&, std::string name, std::string_view text)>;
  PropertyHandler(Path path, Action action)
      : Handler(Kind::kProperty, std::move(path)), action_(std::move(action)) {}
  void content(State& state, std::string_view text) const;

 private:
  Action action_;
};

// Bound to a grouping element: runs `start` when it opens and `end` when it closes; its
// text is dropped.
class PomParser::SectionHandler final : public Handler {
 public:
  using Action = std::function<void(State&)>;
  SectionHandler(Path path, Action start, Action end)
      : Handler(Kind::kSection, std::move(path)), start_(std::move(start)), end_(std::move(end)) {}
  void start(State& state) const { start_(state); }
  void end(State& state) const { end_(state); }

 private:
  Action start_;
  Action end_;
};

}  // namespace darezeva::maven
