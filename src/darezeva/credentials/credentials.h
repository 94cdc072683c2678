// Sources of repository credentials: one record given directly, or a credentials file
// that holds any number of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace darezeva::credentials {

class DirectCredentials;

// A source of credentials; implementations are immutable and may be shared between threads.
class Credentials {
 public:
  virtual ~Credentials() = default;
  // The direct credentials this source stands for, in the source's order. A file source
  // reads its file at every call and raises what reading or parsing it raises.
  [[nodiscard]] virtual std::vector<DirectCredentials> get() const = 0;

  // Whether `other` is the same source: a source of the same kind with equal fields.
  [[nodiscard]] virtual bool equals(const Credentials& other) const noexcept = 0;
  // The source's record hash, the one records that hold sources combine.
  [[nodiscard]] virtual std::int32_t hashCode() const noexcept = 0;
  // The source's printed form, passwords masked.
  [[nodiscard]] virtual std::string toString() const = 0;
};

}  // namespace darezeva::credentials
