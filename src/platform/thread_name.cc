/*
 * Stores the full name per thread and passes a shortened copy to the system.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

namespace {
thread_local std::string logicalName;
}

void setCurrentThreadName(const std::string& name) {
  logicalName = name;
  // Linux refuses a longer name instead of cutting it.
  std::string os = name.substr(0, 15);
  pthread_setname_np(pthread_self(), os.c_str());
}

const std::string& currentThreadName() { return logicalName; }

}  // namespace platform
