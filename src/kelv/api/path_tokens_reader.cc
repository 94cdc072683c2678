#include "kelv/api/build_ctx.h"
#include "kelv/api/json_formatters.h"

namespace kelv::api {

const JsonFormatters::PathTokensReader& JsonFormatters::PathTokensReader::instance() {
  static const PathTokensReader* const reader = [] {
    JsonFormatters::instance();
    return new PathTokensReader();
  }();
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
