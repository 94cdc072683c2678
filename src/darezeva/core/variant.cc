/*
 * Gives each variant case its hash and printed form as a one-field record, and lets the outer
 * Variant forward to whichever case it holds. The outer type adds nothing of its own, so a wrapped
 * case hashes and prints exactly like the bare one.
 */
#include "darezeva/core/variant.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {

std::int32_t Variant::Configuration::hashCode() const noexcept {
  return platform::RecordHash("Configuration").add(configuration_.hashCode()).result();
}

std::string Variant::Configuration::toString() const {
  return platform::printRecord("Configuration", configuration_);
}

std::int32_t Variant::Attributes::hashCode() const noexcept {
  return platform::RecordHash("Attributes").addText(variantName_).result();
}

std::string Variant::Attributes::toString() const {
  return platform::printRecord("Attributes", variantName_);
}

// Never destroyed: it may be used from other static destructors.
const Variant& Variant::emptyConfiguration() {
  static const Variant* const value = new Variant(Configuration(core::Configuration::empty()));
  return *value;
}

// Both cases must return the same type here, as std::visit requires; Attributes therefore returns
// an empty optional.
std::optional<core::Configuration> Variant::asConfiguration() const {
  return std::visit([](const auto& v) { return v.asConfiguration(); }, data_);
}

bool Variant::isEmpty() const noexcept {
  return std::visit([](const auto& v) { return v.isEmpty(); }, data_);
}

// The record name enters each hash, so the two cases feed different input even when their texts
// match.
std::int32_t Variant::hashCode() const noexcept {
  return std::visit([](const auto& v) { return v.hashCode(); }, data_);
}

std::string Variant::toString() const {
  return std::visit([](const auto& v) { return v.toString(); }, data_);
}

}  // namespace darezeva::core
