/*
 * Splits a URI reference into its components and checks the characters of each, without decoding
 * escapes. One index moves left to right: an optional scheme, then either an opaque part or
 * authority, path and query, and last the fragment. Each step leaves the index at the delimiter
 * that the next step looks for, so their order is fixed. An authority is first tried as user info,
 * host and port, and then as a plain registry name. Failures travel up as false or nullopt, with
 * the reason and index written to the caller's string if there is one.
 */
#include "platform/uri.h"

#include <charconv>
#include <string>

#include "platform/unicode.h"

namespace platform {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
bool isAlphaNum(char c) { return isAlpha(c) || isDigitChar(c); }
bool isHex(char c) { return hexDigitValue(static_cast<unsigned char>(c)) >= 0; }
// A byte of a character outside ASCII: accepted wherever letters are.
bool isOther(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool in(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// "%" is left out on purpose: check() handles it first, because it is legal only as the start of
// an escape.
bool isUnreserved(char c) { return isAlphaNum(c) || in(c, "-_.!~*'()") || isOther(c); }

// The characters allowed in each component besides unreserved ones and "%" escapes.
constexpr std::string_view kUserInfoExtra = ";:&=+$,";
constexpr std::string_view kRegNameExtra = "$,;:@&=+";
// Brackets are missing here, so a path containing "[" is rejected, while a query, fragment or
// opaque part may hold one.
constexpr std::string_view kPathExtra = ":@&=+$,;/";
constexpr std::string_view kUricExtra = ";/?:@&=+$,[]";

// Serves a single parse. It only views the text, which must outlive run(); the components are
// copied into the Uri.
class Parser {
 public:
  Parser(std::string_view text, std::string* error) : s_(text), error_(error) {}

  std::optional<Uri> run() {
    Uri uri;
    const std::size_t n = s_.size();
    std::size_t p = 0;
    // A colon is a scheme delimiter only if it comes before any "/", "?" or "#": "a:b" has the
    // scheme "a", while "a/b:c" is a relative path.
    const std::size_t colon = s_.find_first_of(":/?#");
    if (colon != std::string_view::npos && s_[colon] == ':') {
      if (colon == 0) return fail("Expected scheme name", 0);
      if (!isAlpha(s_[0])) return fail("Illegal character in scheme name", 0);
      for (std::size_t i = 1; i < colon; ++i) {
        if (!isAlphaNum(s_[i]) && !in(s_[i], "+-.")) {
          return fail("Illegal character in scheme name", i);
        }
      }
      uri.scheme = std::string(s_.substr(0, colon));
      p = colon + 1;
      if (p < n && s_[p] == '/') {
        if (!hierarchical(p, uri)) return std::nullopt;
      } else {
        // std::min turns npos, when there is no "#", into the end of the text. For "mailto:a@b" p
        // is 7 and end is 10, and the whole part "a@b" is stored as the path; a "?" in it would
        // stay there too.
        const std::size_t end = std::min(s_.find('#', p), n);
        if (end <= p) return fail("Expected scheme-specific part", p);
        if (!check(p, end, kUricExtra, "opaque part")) return std::nullopt;
        uri.path = std::string(s_.substr(p, end - p));
        p = end;
      }
    } else if (!hierarchical(p, uri)) {
      return std::nullopt;
    }
    // Both branches above stop at the "#" or at the end, so nothing else can be left over here.
    if (p < n && s_[p] == '#') {
      if (!check(p + 1, n, kUricExtra, "fragment")) return std::nullopt;
      uri.fragment = std::string(s_.substr(p + 1));
    }
    return uri;
  }

 private:
  // Records the reason of a failure; false, for the checks to return.
  bool failed(std::string_view reason, std::size_t index) {
    if (error_ != nullptr) *error_ = std::string(reason) + " at index " + std::to_string(index);
    return false;
  }
  std::nullopt_t fail(std::string_view reason, std::size_t index) {
    failed(reason, index);
    return std::nullopt;
  }

  // Whether every character of [from, to) is unreserved, in `extra` or a "%" escape; on
  // failure also records the reason for `component`.
  bool check(std::size_t from, std::size_t to, std::string_view extra, std::string_view component) {
    for (std::size_t i = from; i < to; ++i) {
      const char c = s_[i];
      if (c == '%') {
        // The whole escape must lie inside the range: in the path "/a%2", i is 2 and to is 4, so
        // it fails at index 2 instead of reading past the component.
        if (i + 2 >= to || !isHex(s_[i + 1]) || !isHex(s_[i + 2])) {
          return failed("Malformed escape pair", i);
        }
        i += 2;
        continue;
      }
      if (!isUnreserved(c) && !in(c, extra)) {
        return failed("Illegal character in " + std::string(component), i);
      }
    }
    return true;
  }

  // [p, n): "//" authority, then path, query; leaves p at the fragment's "#" or the end.
  bool hierarchical(std::size_t& p, Uri& uri) {
    const std::size_t n = s_.size();
    if (s_.substr(p).starts_with("//")) {
      p += 2;
      const std::size_t end = std::min(s_.find_first_of("/?#", p), n);
      if (end > p) {
        if (!authority(p, end, uri)) return false;
      } else if (end >= n) {
        return failed("Expected authority", p);
      }
      p = end;
    }
    const std::size_t pathEnd = std::min(s_.find_first_of("?#", p), n);
    if (!check(p, pathEnd, kPathExtra, "path")) return false;
    uri.path = std::string(s_.substr(p, pathEnd - p));
    p = pathEnd;
    if (p < n && s_[p] == '?') {
      const std::size_t queryEnd = std::min(s_.find('#', p + 1), n);
      if (!check(p + 1, queryEnd, kUricExtra, "query")) return false;
      uri.query = std::string(s_.substr(p + 1, queryEnd - p - 1));
      p = queryEnd;
    }
    return true;
  }

  bool authority(std::size_t from, std::size_t to, Uri& uri) {
    uri.authority = std::string(s_.substr(from, to - from));
    // The reason of a failed server parse is held back in a local string, because the registry
    // form may still succeed and the caller's string should then stay untouched. The pointer must
    // be restored before anything else reports an error or the local goes away.
    std::string* const saved = error_;
    std::string serverError;
    error_ = &serverError;
    const bool isServer = server(from, to, uri);
    error_ = saved;
    if (isServer) return true;
    // server() fills these fields as it goes and may fail halfway. For "my_host:80" it stores the
    // host "my", stops at "_" and fails; the fields are cleared and only the authority text
    // remains.
    uri.userInfo.reset();
    uri.host.reset();
    uri.port.reset();
    // A bracketed host must be a server authority; anything else may be registry-based.
    const bool bracketed = s_.substr(from, to - from).find('[') != std::string_view::npos;
    if (!bracketed && check(from, to, kRegNameExtra, "authority")) return true;
    if (bracketed && error_ != nullptr) *error_ = serverError;
    return false;
  }

  // [user-info "@"] host [":" port] filling the whole of [from, to).
  bool server(std::size_t from, std::size_t to, Uri& uri) {
    std::size_t p = from;
    // Offsets found in a substring are relative to `from` (or to `p` for the bracket below) and
    // are added back before indexing the text.
    const std::size_t at = s_.substr(from, to - from).find('@');
    if (at != std::string_view::npos) {
      if (!check(from, from + at, kUserInfoExtra, "user info")) return false;
      uri.userInfo = std::string(s_.substr(from, at));
      p = from + at + 1;
    }
    std::size_t hostEnd = p;
    if (p < to && s_[p] == '[') {
      const std::size_t close = s_.substr(p, to - p).find(']');
      if (close == std::string_view::npos) return failed("Expected closing bracket", p);
      // The end lies past the "]", so the stored host keeps its brackets, while ipv6() sees only
      // what is between them.
      hostEnd = p + close + 1;
      if (!ipv6(p + 1, hostEnd - 1)) return false;
    } else {
      hostEnd = hostName(p, to);
      if (hostEnd == kNoHost) return false;
    }
    if (hostEnd == p) return failed("Expected host", p);
    uri.host = std::string(s_.substr(p, hostEnd - p));
    p = hostEnd;
    if (p < to && s_[p] == ':') {
      ++p;
      std::size_t q = p;
      while (q < to && isDigitChar(s_[q])) ++q;
      // A colon without digits, as in "host:", is accepted and sets no port.
      if (q > p) {
        std::int32_t port = 0;
        const auto [ptr, ec] = std::from_chars(s_.data() + p, s_.data() + q, port);
        // A number too large for std::int32_t, from 2147483648 up, is reported here instead of
        // wrapping.
        if (ec != std::errc() || ptr != s_.data() + q) return failed("Malformed port", p);
        uri.port = port;
      }
      p = q;
    }
    // Also catches whatever stopped the host scan, such as the "_" of "my_host", and not just bad
    // characters after a colon.
    if (p < to) return failed("Illegal character in port", p);
    return true;
  }

  static constexpr std::size_t kNoHost = std::string_view::npos;

  // The end of the DNS name or IPv4 address starting at `from`, or kNoHost. Labels are
  // letters, digits and inner "-"; the last label starts with a letter unless the whole
  // name is an IPv4 address.
  std::size_t hostName(std::size_t from, std::size_t to) {
    std::size_t p = from;
    std::size_t lastLabel = from;
    // Covers all labels together; a letter or a "-" in any of them rules out an IPv4 address.
    bool allDigits = true;
    int labels = 0;
    while (p < to && isAlphaNum(s_[p])) {
      lastLabel = p;
      std::size_t q = p;
      while (q < to && (isAlphaNum(s_[q]) || s_[q] == '-')) {
        if (!isDigitChar(s_[q])) allDigits = false;
        ++q;
      }
      // The loop condition guarantees that the label starts with a letter or digit, so q is past p
      // and only the trailing "-" needs a test.
      if (s_[q - 1] == '-') {
        failed("Illegal character in hostname", q - 1);
        return kNoHost;
      }
      ++labels;
      p = q;
      if (p < to && s_[p] == '.') {
        ++p;
      } else {
        break;
      }
    }
    // Returning the start means that no host was found; server() turns it into "Expected host".
    if (p == from) return p;
    if (allDigits && labels == 4 && s_[p - 1] != '.') {
      if (!ipv4(from, p)) return kNoHost;
      return p;
    }
    if (!isAlpha(s_[lastLabel])) {
      failed("Illegal character in hostname", lastLabel);
      return kNoHost;
    }
    return p;
  }

  bool ipv4(std::size_t from, std::size_t to) {
    std::size_t p = from;
    while (p < to) {
      std::size_t q = p;
      while (q < to && isDigitChar(s_[q])) ++q;
      const std::string_view part = s_.substr(p, q - p);
      // The length is tested before the conversion, so std::stoi gets one to three digits and
      // cannot throw.
      if (part.empty() || part.size() > 3 || std::stoi(std::string(part)) > 255) {
        return failed("Malformed IPv4 address", p);
      }
      p = q < to ? q + 1 : q;
    }
    return true;
  }

  // The inside of "[...]": hexadecimal groups, ":" and an IPv4 tail; at least two ":".
  bool ipv6(std::size_t from, std::size_t to) {
    int colons = 0;
    for (std::size_t i = from; i < to; ++i) {
      const char c = s_[i];
      if (c == ':') {
        ++colons;
      } else if (!isHex(c) && c != '.') {
        return failed("Malformed IPv6 address", i);
      }
    }
    if (colons < 2) return failed("Malformed IPv6 address", from);
    return true;
  }

  std::string_view s_;
  std::string* error_;
};

}  // namespace

// `error` may be null; otherwise it is written only when the parse fails.
std::optional<Uri> Uri::parse(std::string_view text, std::string* error) {
  return Parser(text, error).run();
}

}  // namespace platform
