/*
 * Brackets a block between a logger's start and stop, and makes and recognizes the logger that
 * does nothing.
 */
#include "darezeva/cache/cache_logger.h"

#include <typeinfo>

namespace darezeva::cache {
namespace {

// Overrides nothing: every event and the lifecycle do nothing.
class NopLogger final : public CacheLogger {};

}  // namespace

void CacheLogger::use(const std::function<void()>& block) {
  init(std::nullopt);
  try {
    block();
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

CacheLogger::Using CacheLogger::using_() { return Using(shared_from_this()); }

std::shared_ptr<CacheLogger> CacheLogger::nop() { return std::make_shared<NopLogger>(); }

// Compares the dynamic type, so a different subclass that overrides nothing does not count as nop.
bool CacheLogger::isNop() const noexcept { return typeid(*this) == typeid(NopLogger); }

}  // namespace darezeva::cache
