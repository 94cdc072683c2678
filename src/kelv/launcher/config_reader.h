// The loaded build header: the YAML 1.2 document of "build.kelv.yaml" or of the "//|"
// block of "build.kelv", as plain values. Plain scalars resolve by the JSON schema
// ("null", "true", "false", integers, floating-point numbers; everything else is a
// string, the empty plain scalar of "k:" or of a bare "-" item included); quoted scalars
// and scalars tagged as strings are strings.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::launcher {

// The most bytes a loaded build header may have in its text form with every alias
// expanded, and the most bytes the values of one key may have after interpolation:
// aliases let a small header stand for an enormous one.
inline constexpr std::size_t kMaxHeaderSize = std::size_t{1} << 20;

// A YAML text the parser rejects; the message is the parser's description of the
// error, naming its position ("line 2, column 1: duplicate key").
class YamlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One node of a loaded header. Immutable; nodes reached through aliases are shared.
class HeaderValue {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Sequence, Mapping };
  using Ptr = std::shared_ptr<const HeaderValue>;

  static Ptr scalar(Kind kind, std::string text);
  static Ptr sequence(std::vector<Ptr> items);
  static Ptr mapping(std::vector<std::pair<Ptr, Ptr>> entries);

  Kind kind() const { return kind_; }
  bool isScalar() const { return kind_ != Kind::Sequence && kind_ != Kind::Mapping; }
  // The text of a scalar: a string as it is, a number in its decimal form, a boolean
  // as "true"/"false", null as "null".
  const std::string& text() const { return text_; }
  const std::vector<Ptr>& items() const { return items_; }
  // Mapping entries in insertion order.
  const std::vector<std::pair<Ptr, Ptr>>& entries() const { return entries_; }
  // The length of toString's text, counted without building it.
  std::size_t textSize() const { return textSize_; }
  // The value of the mapping entry whose key is the string `key`, or nullptr.
  const HeaderValue* find(std::string_view key) const;

  // The text form, in YAML flow style ("{a: 1, b: [x, y]}"). Raises
  // std::length_error when it would exceed kMaxHeaderSize (never for a loaded header).
  std::string toString() const;

 private:
  HeaderValue(Kind kind, std::string text, std::vector<Ptr> items,
              std::vector<std::pair<Ptr, Ptr>> entries);
  void appendTo(std::string& out) const;

  Kind kind_;
  std::size_t textSize_ = 0;
  std::string text_;
  std::vector<Ptr> items_;
  std::vector<std::pair<Ptr, Ptr>> entries_;
};

class ConfigReader {
 public:
  ConfigReader() = delete;

  // Loads one YAML document; nullptr for a text without a document (empty, blanks or
  // comments only). Raises YamlParseError when the text is not one well-formed
  // document (undefined and recursive aliases included), and std::length_error, naming
  // the position where possible, when the document's text form with every alias
  // expanded exceeds kMaxHeaderSize.
  static HeaderValue::Ptr parseYaml(std::string_view text);

  // The build header of the file (Util::readBuildHeader), loaded with parseYaml.
  static HeaderValue::Ptr readYaml(const std::filesystem::path& path, std::string_view fileName);
};

}  // namespace kelv::launcher
