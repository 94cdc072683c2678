/*
 * Joins the concrete error's virtual type name and its message into one text.
 */
#include "darezeva/error/dependency_error.h"

namespace darezeva::error {

std::string DependencyError::toString() const {
  std::string out(typeName());
  out += ": ";
  out += what();
  return out;
}

}  // namespace darezeva::error
