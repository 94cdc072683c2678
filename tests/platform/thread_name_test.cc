#include "platform/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace platform {
namespace {

TEST(ThreadName, KeepsTheFullNameAndGivesTheSystemTheFirst15Bytes) {
  struct Case {
    std::string name, osName;
  } cases[] = {
      {"TermInfoPropagatorThread", "TermInfoPropaga"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"short", "short"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string logical, os;
    std::thread([&] {
      EXPECT_EQ(currentThreadName(), "");
      setCurrentThreadName(k.name);
      logical = currentThreadName();
      char buf[64] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      os = buf;
    }).join();
    EXPECT_EQ(logical, k.name);
    EXPECT_EQ(os, k.osName);
  }
}

}  // namespace
}  // namespace platform
