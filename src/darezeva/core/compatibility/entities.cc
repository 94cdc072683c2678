/*
 * Translates named character references into numeric ones. A compile-time table holds the pairs,
 * entries() exposes it directly, and mapFast() searches a hash index filled from it on the first
 * call. Table and index hold views of string literals, so no text is copied.
 */
#include "darezeva/core/compatibility/entities.h"

#include <array>
#include <unordered_map>

namespace darezeva::core::compatibility {
namespace {

// The size is spelled out: an extra pair fails to compile, while a removed one leaves an empty
// pair at the end that would be indexed under the empty text. Change the number together with the
// list. Names differ by case, as "&Auml;" is 196 and "&auml;" is 228.
constexpr std::array<Entities::Entry, 90> kEntries{{
    {"&nbsp;", "&#160;"},   {"&iexcl;", "&#161;"},  {"&cent;", "&#162;"},   {"&pound;", "&#163;"},
    {"&curren;", "&#164;"}, {"&yen;", "&#165;"},    {"&brvbar;", "&#166;"}, {"&sect;", "&#167;"},
    {"&uml;", "&#168;"},    {"&copy;", "&#169;"},   {"&ordf;", "&#170;"},   {"&laquo;", "&#171;"},
    {"&not;", "&#172;"},    {"&shy;", "&#173;"},    {"&reg;", "&#174;"},    {"&macr;", "&#175;"},
    {"&deg;", "&#176;"},    {"&plusmn;", "&#177;"}, {"&acute;", "&#180;"},  {"&micro;", "&#181;"},
    {"&para;", "&#182;"},   {"&middot;", "&#183;"}, {"&cedil;", "&#184;"},  {"&ordm;", "&#186;"},
    {"&raquo;", "&#187;"},  {"&iquest;", "&#191;"}, {"&Agrave;", "&#192;"}, {"&Aacute;", "&#193;"},
    {"&Acirc;", "&#194;"},  {"&Atilde;", "&#195;"}, {"&Auml;", "&#196;"},   {"&Aring;", "&#197;"},
    {"&AElig;", "&#198;"},  {"&Ccedil;", "&#199;"}, {"&Egrave;", "&#200;"}, {"&Eacute;", "&#201;"},
    {"&Ecirc;", "&#202;"},  {"&Euml;", "&#203;"},   {"&Igrave;", "&#204;"}, {"&Iacute;", "&#205;"},
    {"&Icirc;", "&#206;"},  {"&Iuml;", "&#207;"},   {"&ETH;", "&#208;"},    {"&Ntilde;", "&#209;"},
    {"&Ograve;", "&#210;"}, {"&Oacute;", "&#211;"}, {"&Ocirc;", "&#212;"},  {"&Otilde;", "&#213;"},
    {"&Ouml;", "&#214;"},   {"&times;", "&#215;"},  {"&Oslash;", "&#216;"}, {"&Ugrave;", "&#217;"},
    {"&Uacute;", "&#218;"}, {"&Ucirc;", "&#219;"},  {"&Uuml;", "&#220;"},   {"&Yacute;", "&#221;"},
    {"&THORN;", "&#222;"},  {"&szlig;", "&#223;"},  {"&agrave;", "&#224;"}, {"&aacute;", "&#225;"},
    {"&acirc;", "&#226;"},  {"&atilde;", "&#227;"}, {"&auml;", "&#228;"},   {"&aring;", "&#229;"},
    {"&aelig;", "&#230;"},  {"&ccedil;", "&#231;"}, {"&egrave;", "&#232;"}, {"&eacute;", "&#233;"},
    {"&ecirc;", "&#234;"},  {"&euml;", "&#235;"},   {"&igrave;", "&#236;"}, {"&iacute;", "&#237;"},
    {"&icirc;", "&#238;"},  {"&iuml;", "&#239;"},   {"&eth;", "&#240;"},    {"&ntilde;", "&#241;"},
    {"&ograve;", "&#242;"}, {"&oacute;", "&#243;"}, {"&ocirc;", "&#244;"},  {"&otilde;", "&#245;"},
    {"&ouml;", "&#246;"},   {"&divide;", "&#247;"}, {"&oslash;", "&#248;"}, {"&ugrave;", "&#249;"},
    {"&uacute;", "&#250;"}, {"&ucirc;", "&#251;"},  {"&uuml;", "&#252;"},   {"&yacute;", "&#253;"},
    {"&thorn;", "&#254;"},  {"&yuml;", "&#255;"},
}};

}  // namespace

std::span<const Entities::Entry> Entities::entries() noexcept { return kEntries; }

// The ampersand and semicolon are part of the key: "&eacute;" gives "&#233;", while "eacute" and
// "&amp;" come back unchanged.
std::string_view Entities::mapFast(std::string_view reference) {
  // Built once, on first use (static initialisation makes concurrent first calls safe),
  // and never destroyed: parses may run while the process exits.
  static const auto* const kByReference = [] {
    auto* map = new std::unordered_map<std::string_view, std::string_view>();
    map->reserve(kEntries.size());
    // emplace keeps the first of two equal keys, so a repeated name later in the table would be
    // ignored silently.
    for (const Entry& e : kEntries) map->emplace(e.reference, e.replacement);
    return map;
  }();
  const auto found = kByReference->find(reference);
  // A hit views a literal that lasts as long as the process, but a miss views the caller's own
  // characters, so the result must not outlive the argument's text.
  return found == kByReference->end() ? reference : found->second;
}

}  // namespace darezeva::core::compatibility
