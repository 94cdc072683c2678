#include "kelv/api/build_ctx.h"
#include "kelv/api/json_formatters.h"

namespace kelv::api {

// The reader leaves the shared read/writers alone: nothing that reads a path option converts a
// value with them, and a reference from here would link them, and the regular expression
// engine behind them, into every program with an option parser: the launcher's start would
// then relocate and fault in the engine's tables.
const JsonFormatters::PathTokensReader& JsonFormatters::PathTokensReader::instance() {
  static const PathTokensReader* const reader = new PathTokensReader();
  return *reader;
}

std::filesystem::path JsonFormatters::PathTokensReader::readAgainst(
    const std::filesystem::path& root, std::string_view text) {
  if (isAbsolutePathText(text)) return normalizedAbsolute(text);
  return resolveAgainst(root, RelPath::parse(text));
}

std::expected<std::filesystem::path, std::string> JsonFormatters::PathTokensReader::read(
    std::span<const std::string> texts) const {
  if (texts.empty()) throw std::invalid_argument("a path option needs at least one text");
  return readAgainst(BuildCtx::workspaceRoot(), texts.back());
}

}  // namespace kelv::api
