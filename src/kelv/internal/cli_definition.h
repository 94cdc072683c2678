// The definition of the launcher's 35 command-line options, configured on the command-line
// option parser, with its usage listing.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kelv/api/daemon/result.h"

namespace kelv::internal {

class KelvCliConfig;

class CliDefinition {
 public:
  // Which options the usage listing shows: the ordinary ones, or the advanced (hidden) ones.
  enum class Listing { kOrdinary, kAdvanced };

  // Builds a definition; KelvCliConfig::parser() keeps the one the launcher uses.
  static std::unique_ptr<CliDefinition> build(Listing listing);
  ~CliDefinition();
  CliDefinition(const CliDefinition&) = delete;
  CliDefinition& operator=(const CliDefinition&) = delete;

  // Reads the argument list into the record. Parses of one definition run one at a time
  // (the parser keeps its per-parse results in the definition); safe from any thread.
  api::daemon::Result<KelvCliConfig> parse(std::span<const std::string> args) const;

  // The record of an argument list whose options (those before the task arguments) are all
  // flags, read without a definition: such a list always parses, to this same record.
  // Nothing when one of its options takes a value. Safe from any thread.
  static std::optional<KelvCliConfig> readFlagsOnly(std::span<const std::string> args);

  // The heading (name and usage line), "\nOptions:\n" and the option listing.
  const std::string& helpText() const;
  // One entry per listed option in sorted order, then the task arguments; at most 100 columns.
  const std::string& optionListing() const;

 private:
  struct Impl;
  explicit CliDefinition(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelv::internal
