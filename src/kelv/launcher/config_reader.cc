/*
 * Turns a build header written in YAML into a tree of HeaderValue nodes, and renders such a tree
 * as flat text. readYaml fetches the text and hands it to parseYaml, which has libfyaml load the
 * first document, lets Converter build the values bottom-up, and then checks that no second
 * document follows. Aliased nodes are converted once and shared, yet each use counts towards the
 * size of the text form, so a short input with nested aliases meets the kMaxHeaderSize limit
 * during conversion. toString checks the same limit before it writes.
 */
#include "kelv/launcher/config_reader.h"

#include <libfyaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "kelv/constants/util.h"

namespace kelv::launcher {
namespace {

// Bounds the recursion of Converter::convert. The root is at depth 0, and following an alias costs
// a level just as entering a collection does.
constexpr int kMaxDepth = 512;

// What the text form adds around the parts of a collection: two brackets, and ", "
// between items; ": " between a key and its value.
constexpr std::size_t kBracketsSize = 2;
// Serves for both ", " and ": ", so the two must keep the same length.
constexpr std::size_t kSeparatorSize = 2;

constexpr std::string_view kTooLarge = "the build header is larger than 1048576 bytes";
// The message above spells the limit out in digits; this stops the build when the constant changes
// and the text does not.
static_assert(kMaxHeaderSize == 1048576);

// Prints the numbers as given. An fy_mark counts lines and columns from zero, so callers that hold
// one add 1 first.
std::string located(int line, int column, std::string_view message) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
         std::string(message);
}

// libfyaml returns a pointer with a length, not a terminated string, so the length decides where
// the copy ends.
std::string fromC(const char* data, std::size_t len) {
  return data == nullptr ? std::string() : std::string(data, len);
}

// The decimal form of a floating-point number: plain notation with at least one
// fractional digit for magnitudes in [1e-3, 1e7), else "d.dddE<exp>"; shortest
// round-trip digits. A number too large for a double is "Infinity".
std::string decimalForm(double d) {
  // Zero is below 1e-3 and would otherwise come out in exponent form as "0.0E0". Since -0.0
  // compares equal to 0, only the sign bit tells the two apart.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e = sci.find('e');
  // The digits without their point, with the exponent, are all the branches below need: 1234.5 is
  // "1.2345e+03" here, giving digits "12345" and exp 3.
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exp = std::stoi(sci.substr(e + 1));
  const double mag = std::fabs(d);
  std::string out;
  if (mag >= 1e-3 && mag < 1e7) {
    if (exp >= 0) {
      // With exp 3 the integer part takes four digits, so "12345" becomes "1234.5". When there are
      // too few digits zeros fill up: 100 has digits "1" and exp 2, giving "100.0".
      const auto intLen = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= intLen) {
        out = digits + std::string(intLen - digits.size(), '0') + ".0";
      } else {
        out = digits.substr(0, intLen) + "." + digits.substr(intLen);
      }
    } else {
      // For 0.0012 the digits are "12" and exp is -3, so two zeros go between the point and the
      // digits.
      out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
  } else {
    out = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" +
          std::to_string(exp);
  }
  return sign + out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number forms of the JSON schema: integers -?(0|[1-9][0-9]*), and floats with an
// optional fraction \.[0-9]* and exponent [eE][-+]?[0-9]+ after the integer part.
enum class NumberForm { None, Integer, Float };

// Accepts the text only if the whole of it matches. "1." and "1.e5" are floats, since the fraction
// may have no digits; "01", ".5", "-" and "1e" are no numbers and so remain strings in
// resolvePlain.
NumberForm numberForm(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || !isDigit(t[i])) return NumberForm::None;
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  if (i == t.size()) return NumberForm::Integer;
  if (t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !isDigit(t[i])) return NumberForm::None;
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  return i == t.size() ? NumberForm::Float : NumberForm::None;
}

// Resolution of an untagged plain scalar by the JSON schema: only "null" is null, so an
// empty plain scalar (an empty node, such as "k:" with nothing after it) is the empty text.
HeaderValue::Ptr resolvePlain(std::string text) {
  using Kind = HeaderValue::Kind;
  if (text == "null") return HeaderValue::scalar(Kind::Null, "null");
  if (text == "true" || text == "false") return HeaderValue::scalar(Kind::Bool, text);
  const NumberForm form = numberForm(text);
  if (form == NumberForm::Integer) {
    // Integers keep their text and are never converted to a machine type, so their length is not
    // bounded by one. Negative zero is the one spelling that is changed.
    if (text == "-0") text = "0";
    return HeaderValue::scalar(Kind::Integer, text);
  }
  if (form == NumberForm::Float) {
    return HeaderValue::scalar(Kind::Float, decimalForm(std::strtod(text.c_str(), nullptr)));
  }
  return HeaderValue::scalar(Kind::String, std::move(text));
}

// Holds the state of one document's conversion. Both containers are keyed by node address, so a
// Converter must not be used beyond the life of its document.
struct Converter {
  std::map<fy_node*, HeaderValue::Ptr> done;  // aliased nodes are converted once
  // The collections and scalars being converted right now, that is, the current node and those
  // around it. An alias to one of them would contain itself.
  std::set<fy_node*> active;

  // `message`, prefixed with the position of `at` when it is a scalar or an alias.
  static std::string at(fy_node* node, std::string_view message) {
    fy_token* token = fy_node_get_scalar_token(node);
    const fy_mark* mark = token != nullptr ? fy_token_start_mark(token) : nullptr;
    if (mark == nullptr) return std::string(message);
    return located(mark->line + 1, mark->column + 1, message);
  }

  [[noreturn]] static void fail(fy_node* node, std::string_view message) {
    throw YamlParseError(at(node, message));
  }

  // Refuses a collection whose text form has reached `size` bytes at `node`; checked
  // as the parts are added, so a long run of aliases stops at the one that crosses.
  static void limit(std::size_t size, fy_node* node) {
    // Exactly kMaxHeaderSize bytes still pass. The exception type differs from that of fail, so
    // callers can tell an oversized header from a malformed one.
    if (size > kMaxHeaderSize) {
      throw std::length_error(at(node, std::string(kTooLarge) + " with every alias expanded"));
    }
  }

  HeaderValue::Ptr convert(fy_node* node, int depth) {
    if (depth > kMaxDepth) fail(node, "the document nests too deeply");
    if (fy_node_is_alias(node)) {
      fy_node* target = fy_node_resolve_alias(node);
      if (target == nullptr) {
        std::size_t len = 0;
        const char* name = fy_node_get_scalar(node, &len);
        fail(node, "undefined alias *" + fromC(name, len));
      }
      // Must come before the recursive call: for "&a [*a]" the target is still being converted and
      // not yet in done, so the recursion would run on to kMaxDepth and be reported as deep
      // nesting.
      if (active.contains(target)) fail(node, "recursive alias");
      return convert(target, depth + 1);
    }
    if (auto it = done.find(node); it != done.end()) return it->second;
    active.insert(node);
    HeaderValue::Ptr value;
    switch (fy_node_get_type(node)) {
      case FYNT_SCALAR: {
        std::size_t len = 0;
        const char* data = fy_node_get_scalar(node, &len);  // sets len: call it first
        std::string text = fromC(data, len);
        std::size_t tagLen = 0;
        const char* tagData = fy_node_get_tag(node, &tagLen);
        const std::string tag = fromC(tagData, tagLen);
        // These tags keep a plain scalar as text, so "!!str 12" is the string "12" and not an
        // integer. Other tags have no influence on the result.
        const bool isString = tag == "!" || tag == "!!str" || tag == "tag:yaml.org,2002:str";
        limit(text.size(), node);
        if (fy_node_get_style(node) != FYNS_PLAIN || isString) {
          value = HeaderValue::scalar(HeaderValue::Kind::String, std::move(text));
        } else {
          value = resolvePlain(std::move(text));
        }
        break;
      }
      case FYNT_SEQUENCE: {
        std::vector<HeaderValue::Ptr> items;
        // Starts at 0 because each item below adds a separator, one more than the text has. For
        // "[a, bb]" the sum is 0 + (2 + 1) + (2 + 2) = 7, the length of that text.
        std::size_t size = kBracketsSize - kSeparatorSize;  // n items have n - 1 separators
        void* iter = nullptr;
        while (fy_node* item = fy_node_sequence_iterate(node, &iter)) {
          items.push_back(convert(item, depth + 1));
          size += kSeparatorSize + items.back()->textSize();
          limit(size, item);
        }
        value = HeaderValue::sequence(std::move(items));
        break;
      }
      case FYNT_MAPPING: {
        std::vector<std::pair<HeaderValue::Ptr, HeaderValue::Ptr>> entries;
        std::size_t size = kBracketsSize - kSeparatorSize;
        void* iter = nullptr;
        while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iter)) {
          fy_node* key = fy_node_pair_key(pair);
          fy_node* val = fy_node_pair_value(pair);
          // The parser may give no node for an absent key or value; both become the empty string,
          // as an empty plain scalar does.
          auto k = key != nullptr ? convert(key, depth + 1) : resolvePlain("");
          auto v = val != nullptr ? convert(val, depth + 1) : resolvePlain("");
          // One separator stands for ", " and the other for ": ". For "{k: v}" this gives 0 + 2 +
          // 1 + 2 + 1 = 6.
          size += kSeparatorSize + k->textSize() + kSeparatorSize + v->textSize();
          limit(size, val != nullptr ? val : key);
          entries.emplace_back(std::move(k), std::move(v));
        }
        value = HeaderValue::mapping(std::move(entries));
        break;
      }
    }
    // The node leaves active only once its value is complete; later aliases to it then find that
    // value in done.
    active.erase(node);
    done.emplace(node, value);
    return value;
  }
};

struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};
struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};

// Swallows the messages libfyaml would print. parseYaml reads the errors from the list the diag
// collects instead.
void quiet(fy_diag*, void*, const char*, size_t) {}

}  // namespace

// Computes textSize_ as the exact number of bytes appendTo will write. The children carry their
// own sizes already, so only the direct parts are added up and a shared child is not walked again.
HeaderValue::HeaderValue(Kind kind, std::string text, std::vector<Ptr> items,
                         std::vector<std::pair<Ptr, Ptr>> entries)
    : kind_(kind), text_(std::move(text)), items_(std::move(items)), entries_(std::move(entries)) {
  if (isScalar()) {
    textSize_ = text_.size();
    return;
  }
  const std::size_t parts = kind_ == Kind::Sequence ? items_.size() : entries_.size();
  // The sizes are unsigned, so parts - 1 is taken only when there are parts; an empty collection
  // is just its two brackets.
  textSize_ = kBracketsSize + (parts > 0 ? (parts - 1) * kSeparatorSize : 0);
  for (const Ptr& item : items_) textSize_ += item->textSize_;
  for (const auto& [key, value] : entries_) {
    textSize_ += key->textSize_ + kSeparatorSize + value->textSize_;
  }
}

HeaderValue::Ptr HeaderValue::scalar(Kind kind, std::string text) {
  return Ptr(new HeaderValue(kind, std::move(text), {}, {}));
}
HeaderValue::Ptr HeaderValue::sequence(std::vector<Ptr> items) {
  return Ptr(new HeaderValue(Kind::Sequence, {}, std::move(items), {}));
}
HeaderValue::Ptr HeaderValue::mapping(std::vector<std::pair<Ptr, Ptr>> entries) {
  return Ptr(new HeaderValue(Kind::Mapping, {}, {}, std::move(entries)));
}

// Matches string keys only: a plain key 1 is an integer and is not found as "1", while a quoted
// one is. The first match in entry order wins, and a value without entries gives null. The result
// still belongs to this value.
const HeaderValue* HeaderValue::find(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k->kind() == Kind::String && k->text() == key) return v.get();
  }
  return nullptr;
}

// Writes strings without quotes or escapes, so the string "true" and the boolean true look the
// same in the output.
void HeaderValue::appendTo(std::string& out) const {
  switch (kind_) {
    case Kind::Sequence: {
      out += '[';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ", ";
        items_[i]->appendTo(out);
      }
      out += ']';
      return;
    }
    case Kind::Mapping: {
      out += '{';
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i > 0) out += ", ";
        entries_[i].first->appendTo(out);
        out += ": ";
        entries_[i].second->appendTo(out);
      }
      out += '}';
      return;
    }
    default:
      out += text_;
  }
}

std::string HeaderValue::toString() const {
  // Checked before any memory is reserved, as shared children are written out in full at each use
  // and the text can be far larger than the tree.
  if (textSize_ > kMaxHeaderSize) throw std::length_error(std::string(kTooLarge));
  std::string out;
  out.reserve(textSize_);
  appendTo(out);
  return out;
}

// Returns null when the stream holds no document, which differs from a document that is empty:
// that one gives the empty string. Syntax errors and a second document raise YamlParseError, an
// oversized value std::length_error.
HeaderValue::Ptr ConfigReader::parseYaml(std::string_view text) {
  fy_diag_cfg diagCfg;
  fy_diag_cfg_default(&diagCfg);
  diagCfg.fp = nullptr;
  diagCfg.output_fn = quiet;
  std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diagCfg));
  if (!diag) throw std::bad_alloc();
  // Without collection firstError would have no message or position to report.
  fy_diag_set_collect_errors(diag.get(), true);

  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                                              FYPCF_JSON_NONE | FYPCF_DISABLE_MMAP_OPT);
  cfg.diag = diag.get();
  std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&cfg));
  if (!parser) throw std::bad_alloc();
  if (fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) {
    throw YamlParseError("cannot read the YAML text");
  }

  auto firstError = [&]() -> YamlParseError {
    void* iter = nullptr;
    if (fy_diag_error* e = fy_diag_errors_iterate(diag.get(), &iter)) {
      return YamlParseError(located(e->line, e->column, e->msg != nullptr ? e->msg : "error"));
    }
    return YamlParseError("invalid YAML");
  };
  // Destroying a document needs the parser, so doc and next are declared after it and thereby
  // released before it.
  auto destroyDoc = [&](fy_document* d) { fy_parse_document_destroy(parser.get(), d); };
  std::unique_ptr<fy_document, decltype(destroyDoc)> doc(fy_parse_load_document(parser.get()),
                                                         destroyDoc);
  if (!doc) {
    // A missing document means either an error or the plain end of the stream; only the parser's
    // error flag tells which.
    if (fy_parser_get_stream_error(parser.get())) throw firstError();
    return nullptr;
  }
  // Converted before the parser moves on: the nodes refer into the parser's input.
  fy_node* root = fy_document_root(doc.get());
  HeaderValue::Ptr value;
  if (root == nullptr) {
    value = resolvePlain("");
  } else {
    // Converter copies each text it takes, so the result stays valid after the document, the
    // parser and the input are gone.
    Converter converter;
    value = converter.convert(root, 0);
  }
  // Loading once more also parses what follows the first document, so errors there are reported by
  // the last check instead of being passed over.
  std::unique_ptr<fy_document, decltype(destroyDoc)> next(fy_parse_load_document(parser.get()),
                                                          destroyDoc);
  if (next) {
    const fy_mark* mark = fy_document_state_start_mark(fy_document_get_document_state(next.get()));
    const std::string message = "expected a single document in the stream, but found another";
    if (mark == nullptr) throw YamlParseError(message);
    throw YamlParseError(located(mark->line + 1, mark->column + 1, message));
  }
  if (fy_parser_get_stream_error(parser.get())) throw firstError();
  return value;
}

// Adds no handling of its own: errors from reading or parsing reach the caller, as does the null
// of a stream without a document.
HeaderValue::Ptr ConfigReader::readYaml(const std::filesystem::path& path,
                                        std::string_view fileName) {
  return parseYaml(constants::Util::readBuildHeader(path, fileName));
}

}  // namespace kelv::launcher
