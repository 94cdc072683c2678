/*
 * Hands folders over to an unprivileged user and then turns the process into that user for good.
 * The folders must go first, because changing their owner takes the root rights given up
 * afterwards.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace test_support {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void give(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  // lchown changes a link itself, not its target; symlink_status below likewise keeps the walk
  // from entering linked folders.
  if (::lchown(path.c_str(), uid, gid) != 0) fail("Cannot give " + path.string() + " away");
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      give(entry.path(), uid, gid);
  }
}

}  // namespace

void dropRootKeeping(const std::vector<std::filesystem::path>& folders) {
  if (::geteuid() != 0) return;
  const struct passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  for (const auto& folder : folders) give(folder, uid, gid);
  // Groups go before the user: after setuid the process would no longer be allowed to change them.
  if (::setgroups(0, nullptr) != 0) fail("setgroups");
  if (::setgid(gid) != 0) fail("setgid");
  if (::setuid(uid) != 0) fail("setuid");
  if (::geteuid() == 0) throw std::runtime_error("Still root after setuid");
  // A change of user makes the process undumpable, and the leak checker then cannot
  // attach to its threads at exit.
  if (::prctl(PR_SET_DUMPABLE, 1) != 0) fail("prctl(PR_SET_DUMPABLE)");
}

}  // namespace test_support
