// The error every platform operation on files, sockets and processes raises when the
// operating system refuses: a message naming the operation and the path or peer,
// followed by the system's reason.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A std::system_error, so code that handles the system's failures in general catches it
// too; its code is the errno value in the generic category. The message is kept as
// given (the base class would append the reason a second time).
class IoError : public std::system_error {
 public:
  IoError(const std::string& message, int error)
      : std::system_error(error, std::generic_category()), message_(message) {}
  explicit IoError(const std::string& message) : IoError(message, 0) {}

  // "what: reason" for the errno value `error`.
  static IoError fromErrno(std::string_view what, int error = errno) {
    std::string message(what);
    message += ": ";
    message += std::strerror(error);
    return IoError(message, error);
  }

  // The errno value behind the failure, 0 when the failure is not a system refusal.
  int error() const { return code().value(); }

  const char* what() const noexcept override { return message_.what(); }

 private:
  // Holds the text; copying it cannot throw, as copying an exception must not.
  std::runtime_error message_;
};

}  // namespace platform
