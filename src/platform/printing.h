// Printed forms of records: "Name(f1, f2)", "None" / "Some(x)", "List(a, b)",
// "Set(a, b)", "Map(k -> v)". The resolver separates fields by ", ", the launcher's
// records by ",".
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

inline constexpr std::string_view kResolverSeparator = ", ";
inline constexpr std::string_view kLauncherSeparator = ",";

template <class T>
concept HasToString = requires(const T& t) {
  { t.toString() } -> std::convertible_to<std::string>;
};

// The printed form of one value: texts as they are, flags as "true"/"false",
// integers in decimal, records through their toString(), optionals as None/Some(x),
// vectors as List(...).
inline std::string printed(std::string_view s) { return std::string(s); }
inline std::string printed(const std::string& s) { return s; }
inline std::string printed(const char* s) { return std::string(s); }
inline std::string printed(bool b) { return b ? "true" : "false"; }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string printed(T v) {
  return std::to_string(v);
}
template <HasToString T>
std::string printed(const T& v) {
  return v.toString();
}
template <class T>
std::string printed(const std::optional<T>& v);
template <class T>
std::string printed(const std::vector<T>& v);
template <class T, class Compare>
std::string printed(const std::set<T, Compare>& v);
template <class A, class B>
std::string printed(const std::pair<A, B>& p);

template <class T>
std::string printed(const std::optional<T>& v) {
  if (!v) return "None";
  return "Some(" + printed(*v) + ")";
}

// "Prefix(" + the elements, each printed by `print`, joined by sep + ")".
template <class Range, class Print>
std::string printedSequenceBy(std::string_view prefix, const Range& range, Print&& print,
                              std::string_view sep = kResolverSeparator) {
  std::string out(prefix);
  out += '(';
  bool first = true;
  for (const auto& e : range) {
    if (!first) out += sep;
    first = false;
    out += print(e);
  }
  out += ')';
  return out;
}

// "Name(" + the fields of a record's field list (the tuple of references that
// hashOfFields also walks), each printed by `print`, joined by sep + ")".
template <class FieldList, class Print>
std::string printedFields(std::string_view name, const FieldList& fields, Print&& print,
                          std::string_view sep = kResolverSeparator) {
  return std::apply(
      [&](const auto&... field) {
        std::string out(name);
        out += '(';
        std::string_view separator;
        ((out += separator, out += print(field), separator = sep), ...);
        out += ')';
        return out;
      },
      fields);
}

// "Prefix(" + printed elements joined by sep + ")".
template <class Range>
std::string printedSequence(std::string_view prefix, const Range& range,
                            std::string_view sep = kResolverSeparator) {
  return printedSequenceBy(
      prefix, range, [](const auto& e) { return printed(e); }, sep);
}

// "List(" + the elements, each printed by `print`, joined by ", " + ")": for elements
// whose printed form is not their printed() (pointers, functions, error values).
template <class Range, class Print>
std::string printedList(const Range& range, Print&& print) {
  return printedSequenceBy("List", range, std::forward<Print>(print));
}

template <class T>
std::string printed(const std::vector<T>& v) {
  return printedSequence("List", v);
}

// A set prints as "Set(a, b)" in its iteration order.
template <class T, class Compare>
std::string printed(const std::set<T, Compare>& v) {
  return printedSequence("Set", v);
}

// A pair prints as "(" first "," second ")", without a blank.
template <class A, class B>
std::string printed(const std::pair<A, B>& p) {
  // Appended piece by piece: "(" + std::string&& trips a false -Wrestrict in g++ 12 -O3.
  std::string out = "(";
  out += printed(p.first);
  out += ',';
  out += printed(p.second);
  out += ')';
  return out;
}

// "Map(k1 -> v1, k2 -> v2)" over a range of pairs, in the range's order.
template <class Range>
std::string printedMap(const Range& range, std::string_view prefix = "Map",
                       std::string_view sep = kResolverSeparator) {
  std::string out(prefix);
  out += '(';
  bool first = true;
  for (const auto& [k, v] : range) {
    if (!first) out += sep;
    first = false;
    out += printed(k);
    out += " -> ";
    out += printed(v);
  }
  out += ')';
  return out;
}

// Builds "Name(" field sep field ... ")".
class RecordPrinter {
 public:
  explicit RecordPrinter(std::string_view name, std::string_view sep = kResolverSeparator)
      : out_(name), sep_(sep) {
    out_ += '(';
  }
  template <class T>
  RecordPrinter& field(const T& value) {
    if (!first_) out_ += sep_;
    first_ = false;
    out_ += printed(value);
    return *this;
  }
  std::string str() && {
    out_ += ')';
    return std::move(out_);
  }

 private:
  std::string out_;
  std::string_view sep_;
  bool first_ = true;
};

// "Name(a, b)" in one call.
template <class... Fields>
std::string printRecord(std::string_view name, const Fields&... fields) {
  RecordPrinter p(name);
  (p.field(fields), ...);
  return std::move(p).str();
}

}  // namespace platform
