// The locks of a daemon folder as the client sees them: a lock can be taken (waiting)
// or probed (never waiting); a taken lock is a Locked, released by close().
#pragma once

#include <memory>
#include <string>

namespace kelv::client::lock {

// A held lock. Released by close() or, at the latest, when destroyed.
class Locked {
 public:
  virtual ~Locked() = default;
  virtual void close() = 0;
};

class Lock {
 public:
  virtual ~Lock() = default;
  // Takes the lock, waiting as long as it takes. Raises platform::IoError.
  virtual std::unique_ptr<Locked> lock() = 0;
  // Whether the lock was free at this instant (taken and released at once). Never
  // waits. Raises platform::IoError.
  virtual bool probe() = 0;
  virtual std::string toString() const = 0;
};

}  // namespace kelv::client::lock
