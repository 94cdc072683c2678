#include "kelv/client/client_errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kelv::client {

std::string describe(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string type = status == 0 && readable ? readable.get() : mangled;
  if (type.starts_with("std::__cxx11::")) type = "std::" + type.substr(14);
  return type + ": " + error.what();
}

std::exception_ptr causeOf(const std::exception& error) {
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
    return nested->nested_ptr();
  }
  return nullptr;
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describe(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace kelv::client
