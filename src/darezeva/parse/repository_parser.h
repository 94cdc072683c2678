// Lists of repository strings, parsed together so that every bad string is reported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "darezeva/core/repository.h"
#include "darezeva/util/validation_nel.h"

namespace darezeva::parse {

struct RepositoryParser {
  using RepositoryPtr = std::shared_ptr<const core::Repository>;
  using Repositories = std::vector<RepositoryPtr>;

  // Every text parsed as one repository string (internal::PlatformRepositoryParser), in
  // order: the repositories in input order when all succeed, else the messages of all
  // failing texts in input order. No text is special ("default" is parsed like any other).
  [[nodiscard]] static util::ValidationNel<std::string, Repositories> repositories0(
      const std::vector<std::string>& inputs);
};

}  // namespace darezeva::parse
