/*
 * Loads an embedded properties text into a key-value table and counts the loads. A missing
 * resource raises an exception in loadBuildInfoResource(), while a missing key only gives an empty
 * optional from get().
 */
#include "kelv/constants/build_info_resource.h"

#include <atomic>
#include <stdexcept>

#include "kelv/resources.h"
#include "platform/properties_text.h"

namespace kelv::constants {
namespace {
std::atomic<int> loads{0};
}  // namespace

std::optional<std::string> BuildInfoTable::get(std::string_view key) const {
  auto it = values.find(std::string(key));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

BuildInfoTable loadBuildInfoResource(std::string_view fullName,
                                     std::optional<std::string_view> missingMessage) {
  // Counted before the lookup, so a load that throws is included; no other data depends on the
  // counter's order.
  loads.fetch_add(1, std::memory_order_relaxed);
  const auto bytes = resources::findResource(fullName);
  if (!bytes) {
    if (missingMessage) throw std::runtime_error(std::string(*missingMessage));
    throw std::logic_error("no embedded resource " + std::string(fullName));
  }
  return BuildInfoTable{platform::readPropertiesText(*bytes)};
}

int buildInfoLoadCount() { return loads.load(std::memory_order_relaxed); }

}  // namespace kelv::constants
