#include "darezeva/core/compatibility/expat_parse.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <random>

#include "darezeva/core/compatibility/expat_memory.h"

namespace darezeva::core::compatibility {
namespace {

// XML_Parse takes an int length; longer texts are fed in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

XmlParseError errorAtCurrentPosition(XML_Parser parser, std::string message) {
  // expat counts columns from 0, in characters.
  return XmlParseError(std::move(message),
                       static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser)),
                       static_cast<std::int64_t>(XML_GetCurrentColumnNumber(parser)) + 1);
}

// A parser with the shared memory functions.
XML_Parser newParser() noexcept {
  return XML_ParserCreate_MM("UTF-8", &ExpatMemory::suite(), nullptr);
}

// The parser a thread keeps between its documents, and whether a document is using it.
struct KeptParser {
  XML_Parser parser = nullptr;
  bool inUse = false;

  KeptParser() = default;
  KeptParser(const KeptParser&) = delete;
  KeptParser& operator=(const KeptParser&) = delete;
  ~KeptParser() {
    if (parser != nullptr) XML_ParserFree(parser);
    // The thread's last parser is gone (every other one is freed by the read that made it).
    ExpatMemory::releaseKeptBlocks();
  }
};

KeptParser& keptParser() noexcept {
  thread_local KeptParser kept;
  return kept;
}

void writeFatalError(const XmlParseError& error) {
  const std::string line = "[Fatal Error] :" + std::to_string(error.line()) + ":" +
                           std::to_string(error.column()) + ": " + error.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

unsigned long ExpatParse::documentHashSalt() {
  // Left to itself, expat asks the system for a salt at every document: one system call
  // per POM of a resolve. A per-thread stream seeded once from the system's source keeps
  // each document's salt unknown outside the process. SplitMix64: every step of its
  // state gives a distinct output, so no two documents of a thread share a salt.
  thread_local std::uint64_t state = [] {
    std::random_device source;
    return (std::uint64_t{source()} << 32) ^ source();
  }();
  for (;;) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // 0 would leave expat to draw its own.
    if (const auto salt = static_cast<unsigned long>(z); salt != 0) return salt;
  }
}

ExpatParse::ExpatParse(Doctype doctype) : parser_(nullptr), doctype_(doctype) {
  KeptParser& kept = keptParser();
  if (!kept.inUse) {
    // A kept parser was reset when its last document was done.
    if (kept.parser == nullptr) kept.parser = newParser();
    if (kept.parser == nullptr) throw std::bad_alloc();
    kept.inUse = true;
    kept_ = true;
    parser_ = kept.parser;
  } else {
    parser_ = newParser();
    if (parser_ == nullptr) throw std::bad_alloc();
  }
  XML_SetHashSalt(parser_, documentHashSalt());
  XML_SetUserData(parser_, this);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(parser_, &ExpatParse::onStartDoctype);
  XML_SetEntityDeclHandler(parser_, &ExpatParse::onEntityDeclaration);
}

ExpatParse::~ExpatParse() {
  if (!kept_) {
    XML_ParserFree(parser_);
    return;
  }
  KeptParser& kept = keptParser();
  kept.inUse = false;
  if (reusable() && XML_ParserReset(parser_, "UTF-8") == XML_TRUE) return;
  XML_ParserFree(parser_);
  kept.parser = nullptr;
}

bool ExpatParse::reusable() const noexcept {
  return completed_ && !sawDoctype_ && parsedBytes_ <= kMaxKeptDocument;
}

void ExpatParse::run(std::string_view text, FatalErrors fatalErrors) {
  parsedBytes_ = text.size();
  bool ok = true;
  do {
    const std::size_t piece = std::min(text.size(), kMaxPiece);
    const bool last = piece == text.size();
    ok = XML_Parse(parser_, text.data(), static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) ==
         XML_STATUS_OK;
    text.remove_prefix(piece);
  } while (ok && !failed_ && !text.empty());
  if (ok && !failed_) {
    completed_ = true;
    return;
  }

  if (refusal_) {
    if (fatalErrors == FatalErrors::kReported) writeFatalError(*refusal_);
    throw *refusal_;
  }
  if (callbackFailure_) std::rethrow_exception(callbackFailure_);
  const XML_Error code = XML_GetErrorCode(parser_);
  if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
  const XML_LChar* message = XML_ErrorString(code);
  XmlParseError error =
      errorAtCurrentPosition(parser_, message != nullptr ? message : "unknown error");
  if (fatalErrors == FatalErrors::kReported) writeFatalError(error);
  throw error;
}

void ExpatParse::refuse(std::string message) {
  if (failed_) return;
  refusal_.emplace(errorAtCurrentPosition(parser_, std::move(message)));
  stop(nullptr);
}

void ExpatParse::stop(std::exception_ptr failure) noexcept {
  failed_ = true;
  callbackFailure_ = std::move(failure);
  XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL ExpatParse::onStartDoctype(void* userData, const XML_Char*, const XML_Char* sysid,
                                        const XML_Char* pubid, int) {
  ExpatParse& self = of(userData);
  self.sawDoctype_ = true;
  if (self.doctype_ == Doctype::kRefused) {
    self.refuse("DOCTYPE declarations are not allowed");
  } else if (sysid != nullptr || pubid != nullptr) {
    self.refuse("a DOCTYPE naming an external DTD is not allowed (nothing is fetched)");
  }
}

void XMLCALL ExpatParse::onEntityDeclaration(void* userData, const XML_Char* name,
                                             int isParameterEntity, const XML_Char* value,
                                             int valueLength, const XML_Char*, const XML_Char*,
                                             const XML_Char*, const XML_Char*) {
  // Parameter entities are never expanded with parameter-entity parsing off.
  if (isParameterEntity) return;
  ExpatParse& self = of(userData);
  self.guarded([&] {
    const std::string_view text =
        value == nullptr ? std::string_view() : std::string_view(value, valueLength);
    if (!self.entityNesting_.declare(name, text)) {
      self.refuse("entity references nested more than " + std::to_string(EntityNesting::kMaxDepth) +
                  " deep");
    }
  });
}

}  // namespace darezeva::core::compatibility
