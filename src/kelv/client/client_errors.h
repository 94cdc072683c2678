// Errors of the daemon client and the printed form of an error in log lines and
// wrapping errors: the error's type name, ": " and its message.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace kelv::client {

// An error that keeps the error it was raised for: made while another error is being
// handled, it holds that one as its cause (std::nested_exception).
class ClientError : public std::runtime_error, public std::nested_exception {
 public:
  using std::runtime_error::runtime_error;
};

// The cause kept by `error`, or null.
std::exception_ptr causeOf(const std::exception& error);

// A state the client cannot go on from (a recorded process that is gone, a daemon that
// died when the failure callback returned).
class IllegalStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that is not a decimal number of the expected width.
class NumberFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A daemon folder or file that another user could have written.
class UnsafeDaemonFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The readable (demangled) name of the error's type; an error raised with
// std::throw_with_nested is named by the type it wraps.
std::string typeName(const std::exception& error);

// "type: message" with the type's readable (demangled) name.
std::string describe(const std::exception& error);
// As above for whatever `error` holds ("unknown error" for a non-exception).
std::string describe(const std::exception_ptr& error);

}  // namespace kelv::client
