// Reading the ordinary properties-text syntax ("key=value" lines, "#"/"!" comments,
// backslash escapes and continuation lines).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// How the bytes of a properties text are taken as characters.
enum class PropertiesEncoding {
  kLatin1,  // each byte is one ISO 8859-1 character (the stored-resource form)
  kUtf8,    // the bytes are UTF-8 text
};

// A malformed "\uXXXX" escape.
class PropertiesSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every key and value (as UTF-8) of a properties text in the order the keys first occur;
// a key that occurs twice keeps its first place and its later value. Throws
// PropertiesSyntaxError on a malformed "\u" escape.
std::vector<std::pair<std::string, std::string>> readPropertiesEntries(
    std::string_view bytes, PropertiesEncoding encoding = PropertiesEncoding::kLatin1);

// Reads every key and value (as UTF-8) of a properties text; a key that occurs twice
// keeps its later value. Throws PropertiesSyntaxError on a malformed "\u" escape.
std::map<std::string, std::string> readPropertiesText(
    std::string_view bytes, PropertiesEncoding encoding = PropertiesEncoding::kLatin1);

}  // namespace platform
