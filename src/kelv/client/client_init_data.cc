/*
 * Encodes the opening message for the daemon and renders the same fields for logging. The fields
 * carry no tags, so the order of the calls in write() is the protocol: moving one shifts
 * everything read after it.
 */
#include "kelv/client/client_init_data.h"

#include <array>

#include "kelv/client/client_util.h"

namespace kelv::client {

void ClientInitData::write(platform::OutputStream& out) const {
  std::array<std::byte, 1> flag = {std::byte(interactive_ ? 1 : 0)};
  out.write(flag);
  ClientUtil::writeString(out, clientKelvVersion_);
  // An absent value goes out as the length -1, which differs from an empty text's 0.
  ClientUtil::writeString(out, clientJavaVersion_);
  ClientUtil::writeArgs(args_, out);
  ClientUtil::writeMap(env_, out);
  ClientUtil::writeMap(userSpecifiedProperties_, out);
  out.flush();
}

namespace {

// Entries A and B give "{A=****, B=****}"; an empty map gives "{}".
std::string maskedMap(const StringMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) out += ", ";
    first = false;
    out += k;
    out += "=****";
  }
  return out + "}";
}

}  // namespace

std::string ClientInitData::toString() const {
  std::string out = "ClientInitData{interactive=";
  out += interactive_ ? "true" : "false";
  out += ", clientKelvVersion='" + clientKelvVersion_ + "'";
  out += ", clientJavaVersion='" + clientJavaVersion_.value_or("null") + "'";
  out += ", args=[";
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (i > 0) out += ", ";
    out += args_[i];
  }
  out += "], env=" + maskedMap(env_);
  out += ", userSpecifiedProperties=" + maskedMap(userSpecifiedProperties_) + "}";
  return out;
}

}  // namespace kelv::client
