// The expat parser under both XML parses of the system (events and tree), with the
// settings they share. Internal to this folder.
//
// Safety settings: names are taken as written (no namespace processing); the document's
// own encoding declaration is overridden (texts are always UTF-8 by the time they get
// here); no external entity handler is installed, so a reference to an external entity
// yields no text and nothing outside the document is ever read; parameter entities are
// never loaded; expat's amplification protection stays at its defaults, so a document
// whose entities expand to many times its own size fails instead of exhausting memory. A
// DOCTYPE that names an external DTD (or, for the tree parse, any DOCTYPE) ends the parse
// with an XmlParseError. Internal entity expansion recurses inside expat, so entities
// that nest deeper than EntityNesting::kMaxDepth end the parse too, before any of them is
// expanded, instead of exhausting the stack. Each document's hash tables get a salt of
// their own (documentHashSalt), so that a crafted document cannot predict its collisions.
#pragma once

#include <expat.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "darezeva/core/compatibility/entity_nesting.h"
#include "darezeva/core/compatibility/xml_parse_error.h"

namespace darezeva::core::compatibility {

class ExpatParse {
 public:
  // Which DOCTYPE declarations a parse accepts.
  enum class Doctype {
    kInternalSubsetOnly,  // accepted unless it names an external DTD
    kRefused,             // none
  };
  // Whether a failed parse is also written to standard error.
  enum class FatalErrors {
    kReported,  // as "[Fatal Error] :line:column: message"
    kQuiet,
  };
  // Entity declarations accepted in one document (real documents declare a handful).
  static constexpr std::size_t kMaxEntityDeclarations = 1000000;
  // The largest document after which the parser is kept for the thread's next one. A
  // reset empties expat's name tables but keeps their size, and every later reset walks
  // them in full: after a larger document (many distinct element names, as in a parent
  // POM's plugin settings) a fresh parser costs the next documents less than the kept one.
  static constexpr std::size_t kMaxKeptDocument = std::size_t{16} << 10;

  ExpatParse(const ExpatParse&) = delete;
  ExpatParse& operator=(const ExpatParse&) = delete;

  // The salt of one document's hash tables: never 0, a fresh value at each call, drawn
  // from a stream of the calling thread that the system's random source seeds once.
  // Thread-safe.
  [[nodiscard]] static unsigned long documentHashSalt();

 protected:
  // Creates the parser with the shared settings; the parser's user data is this object.
  // Throws std::bad_alloc when expat cannot allocate it.
  explicit ExpatParse(Doctype doctype);
  ~ExpatParse();

  XML_Parser parser() const noexcept { return parser_; }

  // Parses the whole text. Returns when the document was read to its end. Otherwise
  // raises the exception a callback failed with, or an XmlParseError with the parser's
  // message and position (std::bad_alloc when expat ran out of memory); when
  // `fatalErrors` are reported that XmlParseError is first written to standard error.
  void run(std::string_view text, FatalErrors fatalErrors);

  // Whether a callback failed; callbacks do nothing after that (expat may still deliver
  // an event or two after being stopped).
  bool failed() const noexcept { return failed_; }

  // Runs `body`; an exception it throws is kept for run() and stops the parser.
  template <class F>
  void guarded(F&& body) noexcept {
    if (failed_) return;
    try {
      body();
    } catch (...) {
      stop(std::current_exception());
    }
  }

  // Ends the parse with an XmlParseError at the current position.
  void refuse(std::string message);

  // The ExpatParse behind a callback's user data.
  static ExpatParse& of(void* userData) noexcept { return *static_cast<ExpatParse*>(userData); }

 private:
  void stop(std::exception_ptr failure) noexcept;
  static void XMLCALL onStartDoctype(void* userData, const XML_Char* name, const XML_Char* sysid,
                                     const XML_Char* pubid, int hasInternalSubset);
  static void XMLCALL onEntityDeclaration(void* userData, const XML_Char* name,
                                          int isParameterEntity, const XML_Char* value,
                                          int valueLength, const XML_Char* base,
                                          const XML_Char* systemId, const XML_Char* publicId,
                                          const XML_Char* notationName);

  // Whether the parser may serve the thread's next document once this one is done.
  [[nodiscard]] bool reusable() const noexcept;

  XML_Parser parser_;
  // Whether parser_ is the thread's kept parser (then released to it, not freed).
  bool kept_ = false;
  bool sawDoctype_ = false;
  std::size_t parsedBytes_ = 0;
  bool completed_ = false;
  Doctype doctype_;
  EntityNesting entityNesting_;
  bool failed_ = false;
  std::exception_ptr callbackFailure_;
  std::optional<XmlParseError> refusal_;
};

}  // namespace darezeva::core::compatibility
