/*
 * Parses repository strings one by one, going on after a failure so that one call gathers every
 * message.
 */
#include "darezeva/parse/repository_parser.h"

#include "darezeva/internal/platform_repository_parser.h"

namespace darezeva::parse {

util::ValidationNel<std::string, RepositoryParser::Repositories> RepositoryParser::repositories0(
    const std::vector<std::string>& inputs) {
  using Result = util::ValidationNel<std::string, Repositories>;
  Repositories repositories;
  std::vector<std::string> errors;
  for (const std::string& input : inputs) {
    auto parsed = internal::PlatformRepositoryParser::repository(input);
    if (parsed) {
      repositories.push_back(std::move(*parsed));
    } else {
      errors.push_back(std::move(parsed).error());
    }
  }
  // One failing input discards the repositories already parsed. With no inputs both lists are
  // empty and the result is a success holding an empty list.
  if (!errors.empty()) {
    return Result(std::unexpected(util::NonEmptyList<std::string>::fromVector(std::move(errors))));
  }
  return Result::SuccessBuilder::apply(std::move(repositories));
}

}  // namespace darezeva::parse
