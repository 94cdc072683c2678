// The error every platform operation on files, sockets and processes raises when the
// operating system refuses: a message naming the operation and the path or peer,
// followed by the system's reason.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class IoError : public std::runtime_error {
 public:
  IoError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
  explicit IoError(const std::string& message) : std::runtime_error(message), error_(0) {}

  // "what: reason" for the errno value `error`.
  static IoError fromErrno(std::string_view what, int error = errno) {
    std::string message(what);
    message += ": ";
    message += std::strerror(error);
    return IoError(message, error);
  }

  // The errno value behind the failure, 0 when the failure is not a system refusal.
  int error() const { return error_; }

 private:
  int error_;
};

}  // namespace platform
