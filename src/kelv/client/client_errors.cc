/*
 * Turns errors into text for messages and recovers the error that one was raised for. An exception
 * pointer is rethrown first to get at the object inside it.
 */
#include "kelv/client/client_errors.h"

#include <string_view>
#include <typeinfo>

#include "platform/type_name.h"

namespace kelv::client {

std::string typeName(const std::exception& error) {
  std::string type = platform::demangledTypeName(typeid(error));
  constexpr std::string_view kNested = "std::_Nested_exception<";
  // std::throw_with_nested throws a library wrapper type; "std::_Nested_exception<Foo>" becomes
  // "Foo" here.
  if (type.starts_with(kNested) && type.ends_with(">")) {
    type = type.substr(kNested.size(), type.size() - kNested.size() - 1);
  }
  // 14 is the length of "std::__cxx11::".
  if (type.starts_with("std::__cxx11::")) type = "std::" + type.substr(14);
  return type;
}

std::string describe(const std::exception& error) { return typeName(error) + ": " + error.what(); }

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
