/*
 * Checks where a Java home is looked for, namely JAVA_HOME, a probe command and a runtime cache,
 * and in which order. The doubles for environment, runner and cache write to one shared log;
 * Lookup wires them into a JavaHome as a Machine describes, and the table tests compare the result
 * as well as the logged calls. A lookup is a deferred task, so the log fills when the task is run
 * on the pool. Further tests cover the record's text, equality and hash, the splitting of path
 * extensions, and the real command runner with small java scripts in a temporary folder.
 */
#include "darezeva/jvm/java_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "darezeva/jvm/jvm_channel.h"
#include "platform/environment.h"
#include "platform/io_error.h"
#include "platform/system_properties.h"
#include "platform/thread_name.h"
#include "platform/thread_pool.h"
#include "tests/support/expect_error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace darezeva::jvm {
namespace {

namespace fs = std::filesystem;

using Found = JavaHome::Found;
using Result = util::CommandOutput::Result;
using darezeva::util::Task;

// The two-thread pool is created on first use and kept through a pointer that is not deleted, so
// its destructor does not run while the program's other statics are being torn down.
platform::Executor& pool() {
  static const std::shared_ptr<platform::ThreadPool>* const p =
      new std::shared_ptr<platform::ThreadPool>(platform::fixedThreadPool(2));
  return **p;
}

// A log shared by the test doubles, written from the pool's threads.
class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy made under the lock, so a caller can loop over it without holding the mutex.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// An environment that logs every read.
class LoggedEnvironment final : public platform::Environment {
 public:
  // An absent javaHome leaves the variable out of the map, while an empty one is stored as an
  // empty value. The lookup cases need both, because they test that the two are treated alike.
  LoggedEnvironment(std::shared_ptr<CallLog> log, std::optional<std::string> javaHome)
      : log_(std::move(log)) {
    if (javaHome) vars_.set("JAVA_HOME", *javaHome);
  }
  // The entry also names the thread that did the read. Lookup::calls cuts that part off, and the
  // executor test reads it from the raw log.
  std::optional<std::string> get(std::string_view name) const override {
    log_->add("env " + std::string(name) + " on " + platform::currentThreadName());
    return vars_.get(name);
  }
  // Listing the variables leaves no entry in the log; reads by name do.
  std::vector<std::pair<std::string, std::string>> all() const override { return vars_.all(); }

 private:
  std::shared_ptr<CallLog> log_;
  platform::MapEnvironment vars_;
};

// A runner that answers every command with one outcome and logs what it was asked.
class ScriptedRunner final : public util::CommandOutput {
 public:
  // The outcome: the result, or (when `failure` is set) that exception raised.
  ScriptedRunner(std::shared_ptr<CallLog> log, Result result, std::exception_ptr failure = nullptr)
      : log_(std::move(log)), result_(std::move(result)), failure_(std::move(failure)) {}

  using CommandOutput::run;
  Result run(const std::vector<std::string>& command, bool keepErrorOutput,
             const Environment& environment) const override {
    // The entry is the command, then [keep] or [drop] for its error output, then the added
    // variables, as in "run java -version [keep] A=b". The expected texts kProbe and kMacTool are
    // compared with it literally, so a change of format has to be made there too.
    std::string entry = "run";
    for (const std::string& arg : command) entry += " " + arg;
    entry += keepErrorOutput ? " [keep]" : " [drop]";
    for (const auto& [name, value] : environment) entry += " " + name + "=" + value;
    log_->add(entry);
    // This list is not guarded by the log's mutex, so runs of one runner must not overlap.
    threads_.push_back(platform::currentThreadName());
    // The entry is already logged at this point, so a command that could not start still shows up
    // among the calls. A set failure wins over the result, and rethrowing keeps the exception's
    // own type, by which the lookup tells an IoError from other errors.
    if (failure_) std::rethrow_exception(failure_);
    return result_;
  }
  std::string toString() const override { return "ScriptedRunner"; }
  // The names of the threads the runs ran on (read after the runs).
  mutable std::vector<std::string> threads_;

 private:
  std::shared_ptr<CallLog> log_;
  Result result_;
  std::exception_ptr failure_;
};

// A runtime cache over a table of runtime ids: "installed" ids are unpacked already,
// "indexed" ids can be downloaded, "bad" ids fail like an id the cache cannot read.
class FakeRuntimeCache final : public RuntimeCache {
 public:
  FakeRuntimeCache(std::string name, std::shared_ptr<CallLog> log,
                   std::map<std::string, std::string> installed,
                   std::map<std::string, std::string> indexed)
      : name_(std::move(name)),
        log_(std::move(log)),
        installed_(std::move(installed)),
        indexed_(std::move(indexed)) {}

  Task<std::string> get(const std::string& id) const override {
    // The task holds a bare pointer to this cache, which must therefore outlive every run. The id
    // is copied because the caller's string may be gone by then.
    return Task<std::string>::delay([this, id] {
      log_->add(name_ + " get " + id);
      if (auto it = installed_.find(id); it != installed_.end()) return it->second;
      // A download is not remembered: the id stays out of installed_, so a later getIfInstalled
      // for it still finds nothing.
      if (auto it = indexed_.find(id); it != indexed_.end()) return it->second;
      throw std::runtime_error("No " + id + " in the index");
    });
  }
  Task<std::optional<std::string>> getIfInstalled(const std::string& id) const override {
    // The return type is spelled out because the body returns both a string and nullopt, from
    // which the compiler could not deduce one type.
    return Task<std::optional<std::string>>::delay([this, id]() -> std::optional<std::string> {
      log_->add(name_ + " getIfInstalled " + id);
      // Raising here, unlike returning nullopt, lets a case tell a failing cache from a runtime
      // that is merely not installed.
      if (id == "bad") throw std::runtime_error("Malformed JVM id: bad");
      if (auto it = installed_.find(id); it != installed_.end()) return it->second;
      return std::nullopt;
    });
  }
  std::string toString() const override { return "FakeRuntimeCache(" + name_ + ")"; }
  // Two fakes are equal when their names are, whatever their logs and tables hold. RecordValues
  // uses this to get two distinct but equal caches.
  bool equals(const RuntimeCache& other) const override {
    const auto* fake = dynamic_cast<const FakeRuntimeCache*>(&other);
    return fake != nullptr && fake->name_ == name_;
  }
  // Built from the name alone, as equality is, so equal caches have equal hashes.
  std::int32_t hashCode() const override { return platform::textHash(name_); }

 private:
  std::string name_;
  std::shared_ptr<CallLog> log_;
  std::map<std::string, std::string> installed_;
  std::map<std::string, std::string> indexed_;
};

// What a lookup gave: the pair, or the failure's message.
std::string outcome(const Task<Found>& task) {
  try {
    // Runs the task on the pool and waits for its result. The flag in the pair says whether the
    // system answered: (true, "/jh") becomes "system /jh" and (false, "/cache/zulu-17") becomes
    // "cache /cache/zulu-17".
    const Found found = task.unsafeRun(pool());
    return std::string(found.first ? "system " : "cache ") + found.second;
  } catch (const std::exception& e) {
    // The exception's type is lost here, so tests that go through this helper check the message
    // alone.
    return std::string("error: ") + e.what();
  }
}

// The error output has to be kept for this command, since java prints its property settings there
// and not on standard output.
const std::string kProbe =
    "run java -XshowSettings:properties -version [keep] __DAREZEVA_JAVA_FAIL=true";
// The macOS tool is run without added variables and with its error output dropped.
const std::string kMacTool = "run /usr/libexec/java_home [drop]";
const std::string kEnvRead = "env JAVA_HOME";

// The message is fixed and names java even when the macOS tool is the command that fails, which is
// why that case expects the same text.
std::exception_ptr ioFailure() {
  return std::make_exception_ptr(platform::IoError("Cannot run program \"java\": not found", 2));
}

// The defaults describe a Linux machine without JAVA_HOME, whose commands fail and whose cache is
// present; a case written as {} means exactly that. Cases name the fields they change, and C++
// requires those names in declaration order, so moving a field breaks the tables.
struct Machine {
  std::optional<std::string> javaHome = std::nullopt;  // the variable, when set
  std::string os = "linux";
  Result probe = std::unexpected(1);  // the outcome of every command
  std::exception_ptr failure = nullptr;
  bool allowSystem = true;
  // On here, while a default JavaHome has it off. Cases that need the installed-only pass before
  // the full lookup must turn it off.
  bool update = true;
  bool withCache = true;
  bool withNoUpdateCache = false;
  bool withEnvironment = true;
};

// The lookup of a machine, its log, and the lookup's result for `id`.
struct Lookup {
  // All the doubles get the same log, so the entries show the order of calls across environment,
  // runner and caches, not just within one of them.
  explicit Lookup(const Machine& m) : log(std::make_shared<CallLog>()) {
    runner = std::make_shared<ScriptedRunner>(log, m.probe, m.failure);
    std::shared_ptr<const RuntimeCache> cache, noUpdate;
    if (m.withCache) {
      // One id is installed and another can only be downloaded, so with updates off zulu:17 is
      // answered by getIfInstalled, while temurin:21 also needs get.
      cache = std::make_shared<FakeRuntimeCache>(
          "cache", log, std::map<std::string, std::string>{{"zulu:17", "/cache/zulu-17"}},
          std::map<std::string, std::string>{{"temurin:21", "/cache/temurin-21"}});
    }
    if (m.withNoUpdateCache) {
      // The same id has a different path here than in the main cache, so "/local/t21" in a result
      // proves which cache answered.
      noUpdate = std::make_shared<FakeRuntimeCache>(
          "no-update", log, std::map<std::string, std::string>{{"temurin:21", "/local/t21"}},
          std::map<std::string, std::string>{});
    }
    std::shared_ptr<const platform::Environment> env;
    // Without an environment the reader stays null, and a javaHome given in the Machine has no
    // effect.
    if (m.withEnvironment) env = std::make_shared<LoggedEnvironment>(log, m.javaHome);
    home.emplace(JavaHome::Fields{.cache = cache,
                                  .getEnv = env,
                                  .os = m.os,
                                  .commandOutput = runner,
                                  .allowSystem = m.allowSystem,
                                  .update = m.update,
                                  .noUpdateCache = noUpdate});
  }

  // The log without the thread names of the environment reads.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (std::string entry : log->entries()) {
      // The thread name is cut off because either pool thread may have done the read, and the
      // tables need one fixed text.
      if (entry.starts_with(kEnvRead)) entry = kEnvRead;
      out.push_back(entry);
    }
    return out;
  }

  std::shared_ptr<CallLog> log;
  std::shared_ptr<ScriptedRunner> runner;
  std::optional<JavaHome> home;
};

// Each row is run on a machine of its own, so its log starts empty. The calls are compared in full
// and in order; a superfluous probe or cache request fails a row even when the answer is right.
TEST(JavaHome, LookupResults) {
  using Calls = std::vector<std::string>;
  const Result probeJdk("Property settings:\n    java.home = /usr/lib/jvm/jdk\n");
  struct Case {
    std::string name;
    Machine machine;
    std::string id;
    // Errors of the commands are told apart here: an IoError from starting java counts as no
    // system JVM, but the same error from the macOS tool fails the lookup, as does a logic_error
    // from java.
    std::string expected;
    Calls calls;
  };
  // The longest log comes from "system|temurin:21" with updates off. The installed-only pass reads
  // JAVA_HOME, probes java and asks getIfInstalled in vain. The full lookup then starts over with
  // the variable and the probe, and hands the rest, "temurin:21", on as a lookup of its own, which
  // asks getIfInstalled again before get. With updates on, the same id needs just the variable,
  // the probe and get.
  const std::vector<Case> cases = {
      {"JAVA_HOME is taken as it stands",
       {.javaHome = "/no/such/folder"},
       "system",
       "system /no/such/folder",
       {kEnvRead}},
      {"a relative JAVA_HOME is not made absolute",
       {.javaHome = "jdk"},
       "system",
       "system jdk",
       {kEnvRead}},
      {"an empty JAVA_HOME counts as unset",
       {.javaHome = "", .probe = probeJdk},
       "system",
       "system /usr/lib/jvm/jdk",
       {kEnvRead, kProbe}},
      {"the probe without JAVA_HOME",
       {.probe = probeJdk},
       "system",
       "system /usr/lib/jvm/jdk",
       {kEnvRead, kProbe}},
      {"the probe also on linux-musl",
       {.os = "linux-musl", .probe = probeJdk},
       "system",
       "system /usr/lib/jvm/jdk",
       {kEnvRead, kProbe}},
      {"the probe on windows",
       {.os = "windows", .probe = probeJdk},
       "system",
       "system /usr/lib/jvm/jdk",
       {kEnvRead, kProbe}},
      {"no environment reader skips JAVA_HOME",
       {.javaHome = "/ignored", .probe = probeJdk, .withEnvironment = false},
       "system",
       "system /usr/lib/jvm/jdk",
       {kProbe}},
      {"a failing java finds nothing",
       {},
       "system",
       "error: No system JVM found",
       {kEnvRead, kProbe}},
      {"a java that cannot start finds nothing",
       {.failure = ioFailure()},
       "system",
       "error: No system JVM found",
       {kEnvRead, kProbe}},
      {"other errors of the probe fail the lookup",
       {.failure = std::make_exception_ptr(std::logic_error("runner broken"))},
       "system",
       "error: runner broken",
       {kEnvRead, kProbe}},
      {"a java without java.home finds nothing",
       {.probe = Result("openjdk version \"17\"\n")},
       "system",
       "error: No system JVM found",
       {kEnvRead, kProbe}},
      {"the macOS tool, trimmed",
       {.os = "darwin", .probe = Result("  /Library/Java/Home \r\n")},
       "system",
       "system /Library/Java/Home",
       {kEnvRead, kMacTool}},
      {"the macOS tool printing blanks finds nothing",
       {.os = "darwin", .probe = Result(" \n\t")},
       "system",
       "error: No system JVM found",
       {kEnvRead, kMacTool}},
      {"the macOS tool failing finds nothing",
       {.os = "darwin", .probe = std::unexpected(1)},
       "system",
       "error: No system JVM found",
       {kEnvRead, kMacTool}},
      {"the macOS tool that cannot start fails the lookup",
       {.os = "darwin", .failure = ioFailure()},
       "system",
       "error: Cannot run program \"java\": not found",
       {kEnvRead, kMacTool}},
      {"JAVA_HOME also wins on macOS",
       {.javaHome = "/jh", .os = "darwin"},
       "system",
       "system /jh",
       {kEnvRead}},
      {"the system not allowed",
       {.javaHome = "/jh", .allowSystem = false},
       "system",
       "error: No system JVM found",
       {}},
      {"the system not allowed, a chain goes to the cache",
       {.javaHome = "/jh", .allowSystem = false},
       "system|temurin:21",
       "cache /cache/temurin-21",
       {"cache get temurin:21"}},
      {"other letter cases are runtime ids",
       {.withCache = false},
       "System",
       "error: No JVM cache passed",
       {}},
      {"surrounding blanks make a runtime id",
       {.withCache = false},
       " system",
       "error: No JVM cache passed",
       {}},
      {"the empty id is a runtime id", {.withCache = false}, "", "error: No JVM cache passed", {}},
      {"a runtime id without a cache",
       {.withCache = false},
       "temurin:21",
       "error: No JVM cache passed",
       {}},
      {"a chain without a cache is answered by the system",
       {.javaHome = "/jh", .withCache = false},
       "system|temurin:21",
       "system /jh",
       {kEnvRead}},
      {"a chain without a cache and without a system",
       {.withCache = false},
       "system|temurin:21",
       "error: No JVM cache passed",
       {kEnvRead, kProbe}},
      {"a chain falls back to the cache",
       {},
       "system|temurin:21",
       "cache /cache/temurin-21",
       {kEnvRead, kProbe, "cache get temurin:21"}},
      {"the prefix twice: two system lookups, then the cache",
       {},
       "system|system|temurin:21",
       "cache /cache/temurin-21",
       {kEnvRead, kProbe, kEnvRead, kProbe, "cache get temurin:21"}},
      {"a chain whose rest is system",
       {},
       "system|system",
       "error: No system JVM found",
       {kEnvRead, kProbe, kEnvRead, kProbe}},
      {"the cache's failures pass unchanged",
       {},
       "liberica:8",
       "error: No liberica:8 in the index",
       {"cache get liberica:8"}},
      {"update off: an installed runtime needs no download",
       {.update = false},
       "zulu:17",
       "cache /cache/zulu-17",
       {"cache getIfInstalled zulu:17"}},
      {"update off: a runtime not installed is downloaded",
       {.update = false},
       "temurin:21",
       "cache /cache/temurin-21",
       {"cache getIfInstalled temurin:21", "cache get temurin:21"}},
      {"update off: the installed-only cache is asked first",
       {.update = false, .withNoUpdateCache = true},
       "temurin:21",
       "cache /local/t21",
       {"no-update getIfInstalled temurin:21"}},
      {"update off: a failing installed-only pass fails the lookup",
       {.update = false},
       "bad",
       "error: Malformed JVM id: bad",
       {"cache getIfInstalled bad"}},
      {"update off: a chain runs the system lookup twice before the download",
       {.update = false},
       "system|temurin:21",
       "cache /cache/temurin-21",
       {kEnvRead, kProbe, "cache getIfInstalled temurin:21", kEnvRead, kProbe,
        "cache getIfInstalled temurin:21", "cache get temurin:21"}},
      {"update off: the system found in the installed-only pass",
       {.javaHome = "/jh", .update = false},
       "system",
       "system /jh",
       {kEnvRead}},
      {"update off: no system and no cache",
       {.update = false, .withCache = false},
       "system|temurin:21",
       "error: No JVM cache passed",
       {kEnvRead, kProbe, kEnvRead, kProbe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lookup lookup(c.machine);
    const Task<Found> task = lookup.home->getWithIsSystem(c.id);
    // Building the task must have no side effects. The check has to stand before outcome, which
    // runs the task and fills the log.
    EXPECT_TRUE(lookup.calls().empty()) << "nothing runs before the task runs";
    EXPECT_EQ(outcome(task), c.expected);
    EXPECT_EQ(lookup.calls(), c.calls);
  }
}

// Sets the two halves of a lookup side by side. For temurin:21 the full one gives the downloadable
// path and the installed-only one gives nothing; for "system" the full one raises an error where
// the other again gives nothing.
TEST(JavaHome, TheFullAndTheInstalledOnlyLookups) {
  struct Case {
    std::string id;
    std::string full;
    // nullopt stands for nothing installed, which is an ordinary answer here and not an exception.
    std::optional<Found> installed;
  };
  // The probe fails on this machine, so "system|zulu:17" has to fall through to the cache in both
  // lookups.
  Lookup lookup(Machine{.update = false});
  const std::vector<Case> cases = {
      {"system", "error: No system JVM found", std::nullopt},
      {"zulu:17", "cache /cache/zulu-17", Found(false, "/cache/zulu-17")},
      {"temurin:21", "cache /cache/temurin-21", std::nullopt},
      {"system|zulu:17", "cache /cache/zulu-17", Found(false, "/cache/zulu-17")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(outcome(lookup.home->getWithIsSystem0(c.id)), c.full);
    EXPECT_EQ(lookup.home->getWithIsSystemIfInstalled(c.id).unsafeRun(pool()), c.installed);
  }
  // With JAVA_HOME set, the first part of the chain wins although zulu:17 is installed too, and
  // the flag turns true.
  Lookup withJavaHome(Machine{.javaHome = "/jh", .update = false});
  EXPECT_EQ(withJavaHome.home->getWithIsSystemIfInstalled("system|zulu:17").unsafeRun(pool()),
            Found(true, "/jh"));
  // get leaves out the flag and gives the bare path.
  EXPECT_EQ(withJavaHome.home->get("system|zulu:17").unsafeRun(pool()), "/jh");
  EXPECT_EQ(withJavaHome.home->system().unsafeRun(pool()), "/jh");
}

// A line counts when, after leading blanks, it starts with java.home, one blank, an equals sign
// and another blank. So "java.home=/x" and "sun.java.home = /x" give nothing. Lines may end in a
// line feed, a carriage return or both: "a = b\r java.home = /cr\rx" gives "/cr".
TEST(JavaHome, ProbeOutputs) {
  struct Case {
    std::string name;
    std::string output;
    // system() reports a missing home as nullopt; the message "No system JVM found" appears when
    // the lookup by id finds nothing.
    std::optional<std::string> home;
  };
  const std::vector<Case> cases = {
      {"as java prints it",
       "Property settings:\n    file.encoding = UTF-8\n    java.home = /usr/lib/jvm/java-17\n"
       "    java.version = 17.0.9\n\nopenjdk version \"17.0.9\"\n",
       "/usr/lib/jvm/java-17"},
      {"carriage returns and line feeds", "a = b\r\n  java.home = C:\\jdk\r\nx = y\r\n", "C:\\jdk"},
      {"carriage returns alone", "a = b\r java.home = /cr\rx", "/cr"},
      {"blanks inside the path stay, around it go", "\t java.home = /a b \t\n", "/a b"},
      {"the first line wins", "java.home = /first\njava.home = /second\n", "/first"},
      {"the last line without a line end", "x\njava.home = /last", "/last"},
      {"no blanks around the equals sign", "java.home=/x\n", std::nullopt},
      {"one blank only", "java.home =/x\njava.home= /y\n", std::nullopt},
      {"two blanks", "java.home  = /x\n", std::nullopt},
      {"another property ending in java.home", "sun.java.home = /x\n", std::nullopt},
      {"an empty value", "java.home = \n", std::nullopt},
      {"nothing printed", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // JAVA_HOME is not set on this machine; otherwise the probe's output would not be looked at.
    Lookup lookup(Machine{.probe = Result(c.output)});
    EXPECT_EQ(lookup.home->system().unsafeRun(pool()), c.home);
  }
}

// A task describes the work and does not keep its result: running it twice reads the variable
// twice and starts java twice, which makes four log entries.
TEST(JavaHome, DeferredStepsRunOnTheExecutorAndEveryRunRepeatsThem) {
  Lookup lookup(Machine{.probe = Result("java.home = /p\n")});
  const Task<std::string> task = lookup.home->get("system");
  EXPECT_EQ(task.unsafeRun(pool()), "/p");
  EXPECT_EQ(task.unsafeRun(pool()), "/p");
  EXPECT_EQ(lookup.calls(), (std::vector<std::string>{kEnvRead, kProbe, kEnvRead, kProbe}));
  // Uses the raw log because calls() has removed the thread names. The name prefix shows that the
  // read happened on the pool and not on the thread that runs the test.
  for (const std::string& entry : lookup.log->entries()) {
    if (entry.starts_with(kEnvRead)) {
      EXPECT_NE(entry.find("on darezeva-pool-"), std::string::npos) << entry;
    }
  }
  // One thread name is recorded for each run. Reading the list without a lock is fine here, as
  // both runs have finished.
  ASSERT_EQ(lookup.runner->threads_.size(), 2u);
  for (const std::string& thread : lookup.runner->threads_) {
    EXPECT_TRUE(thread.starts_with("darezeva-pool-")) << thread;
  }
}

TEST(JavaHome, RecordValues) {
  const JavaHome defaults = JavaHome::apply();
  EXPECT_EQ(defaults.cache(), nullptr);
  // Compares addresses: the default reader has to be the live environment itself and not a copy of
  // it.
  EXPECT_EQ(defaults.getEnv().get(), &platform::Environment::live());
  EXPECT_EQ(defaults.os(), JvmChannel::defaultOs());
  EXPECT_EQ(defaults.commandOutput(), util::CommandOutput::defaultRunner());
  EXPECT_EQ(defaults.pathExtensions(), std::nullopt);
  EXPECT_TRUE(defaults.allowSystem());
  EXPECT_FALSE(defaults.update());
  EXPECT_EQ(defaults.noUpdateCache(), nullptr);

  // The reader's text is built with the same helper the record is expected to use, so that the
  // test need not spell it out.
  const std::string env =
      "Some(" + darezeva::util::task_detail::printedFunction(&platform::Environment::live()) + ")";
  // The text lists cache, environment reader, os, runner, path extensions, allowSystem, update and
  // installed-only cache, in that order. It names linux outright, so this expectation holds where
  // defaultOs() gives "linux".
  EXPECT_EQ(defaults.toString(),
            "JavaHome(None, " + env + ", linux, DefaultCommandOutput, None, true, false, None)");

  auto log = std::make_shared<CallLog>();
  auto cache = std::make_shared<FakeRuntimeCache>("c", log, std::map<std::string, std::string>{},
                                                  std::map<std::string, std::string>{});
  // A second object with the same name: equal to the first by content but not by address.
  auto sameCache = std::make_shared<FakeRuntimeCache>(
      "c", log, std::map<std::string, std::string>{}, std::map<std::string, std::string>{});
  const JavaHome configured = defaults.withCache(cache).withUpdate(true);
  EXPECT_EQ(configured.toString(), "JavaHome(Some(FakeRuntimeCache(c)), " + env +
                                       ", linux, DefaultCommandOutput, None, true, true, None)");
  // Undoing both changes must lead back to a record equal to the default one.
  EXPECT_EQ(configured.withCache(nullptr).withUpdate(false), defaults);
  EXPECT_FALSE(defaults.update()) << "copies leave the original alone";

  // No environment reader is given and it prints as None, so a record may lack one. The update
  // field is left out as well and prints as false.
  const JavaHome windows({.cache = cache,
                          .os = "windows",
                          .commandOutput = util::CommandOutput::defaultRunner(),
                          .pathExtensions = std::vector<std::string>{".COM", ".EXE"},
                          .allowSystem = false,
                          .noUpdateCache = cache});
  EXPECT_EQ(windows.toString(),
            "JavaHome(Some(FakeRuntimeCache(c)), None, windows, DefaultCommandOutput, "
            "Some(List(.COM, .EXE)), false, false, Some(FakeRuntimeCache(c)))");

  struct Case {
    std::string name;
    JavaHome other;
    bool equal;
  };
  // Being a separate object is enough to make the records differ, although it prints like the
  // default runner. Caches, in contrast, are compared by content.
  const auto otherRunner = std::make_shared<util::CommandOutput::DefaultCommandOutput>();
  // Rows built from fields repeat the default reader, os and runner apart from the one under test,
  // so that they cannot differ by accident. The path extensions row holds an empty list, which
  // must not equal an absent one.
  const std::vector<Case> cases = {
      {"a second default record", JavaHome::apply(), true},
      {"an equal cache", defaults.withCache(sameCache).withUpdate(true), false},
      {"update on", defaults.withUpdate(true), false},
      {"a cache", defaults.withCache(cache), false},
      {"another runner",
       JavaHome({.getEnv = defaults.getEnv(), .os = "linux", .commandOutput = otherRunner}), false},
      {"another environment reader",
       JavaHome({.getEnv = std::make_shared<platform::MapEnvironment>(),
                 .os = "linux",
                 .commandOutput = defaults.commandOutput()}),
       false},
      {"another os",
       JavaHome({.getEnv = defaults.getEnv(),
                 .os = "darwin",
                 .commandOutput = defaults.commandOutput()}),
       false},
      {"path extensions",
       JavaHome({.getEnv = defaults.getEnv(),
                 .os = "linux",
                 .commandOutput = defaults.commandOutput(),
                 .pathExtensions = std::vector<std::string>{}}),
       false},
      {"the system not allowed",
       JavaHome({.getEnv = defaults.getEnv(),
                 .os = "linux",
                 .commandOutput = defaults.commandOutput(),
                 .allowSystem = false}),
       false},
      {"an installed-only cache",
       JavaHome({.getEnv = defaults.getEnv(),
                 .os = "linux",
                 .commandOutput = defaults.commandOutput(),
                 .noUpdateCache = cache}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(defaults == c.other, c.equal);
    // Hashes are compared for equal records alone, since unequal ones may share a hash by chance.
    if (c.equal) {
      EXPECT_EQ(defaults.hashCode(), c.other.hashCode());
    }
  }
  // The two records hold different cache objects with equal content, so equality and hash must
  // both look through the pointer.
  EXPECT_EQ(configured, defaults.withCache(sameCache).withUpdate(true));
  EXPECT_EQ(configured.hashCode(), defaults.withCache(sameCache).withUpdate(true).hashCode());
  // A runner is required and its absence is refused at construction. The missing reader is not the
  // cause, as the Windows record above does without one.
  EXPECT_THROW(JavaHome({.os = "linux"}), std::invalid_argument);
}

// A list comes back when the OS name is a Windows one, in either letter case, and the variable is
// set. The value is split at each colon and empty parts are kept, also at the end: "a::b:" gives
// "a", "", "b", "", and an empty value gives one empty part.
TEST(JavaHome, DefaultPathExtensions) {
  using Extensions = std::optional<std::vector<std::string>>;
  struct Case {
    std::optional<std::string> osName;
    std::optional<std::string> pathext;
    Extensions expected;
  };
  const std::vector<Case> cases = {
      {"Windows 10", ".COM:.EXE:.BAT", Extensions({".COM", ".EXE", ".BAT"})},
      {"WINDOWS", ".EXE", Extensions({".EXE"})},
      {"Windows 11", "a::b:", Extensions({"a", "", "b", ""})},
      {"Windows 11", "", Extensions({""})},
      {"Windows 10", std::nullopt, std::nullopt},
      {"Linux", ".EXE", std::nullopt},
      {"Mac OS X", ".EXE", std::nullopt},
      {std::nullopt, ".EXE", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osName.value_or("(not set)") + " " + c.pathext.value_or("(not set)"));
    // Properties and environment are passed in, so the answers do not depend on the machine
    // running the test; an absent value is left unset instead of being stored as empty.
    platform::SystemProperties props;
    if (c.osName) props.set("os.name", *c.osName);
    platform::MapEnvironment env;
    if (c.pathext) env.set("pathext", *c.pathext);
    EXPECT_EQ(JavaHome::defaultPathExtensions(props, env), c.expected);
  }
}

// The probe through the default runner, over a search path of the test's choosing.
class JavaProbeTest : public ::testing::Test {
 protected:
  // The environment is empty unless a test passes one, so a JAVA_HOME set on the test machine
  // cannot answer in place of the probe. With update on there is no installed-only pass, and a
  // failing probe runs once per lookup.
  JavaHome lookup(const std::string& searchPath,
                  std::shared_ptr<const platform::Environment> env =
                      std::make_shared<platform::MapEnvironment>()) const {
    return JavaHome(
        {.getEnv = std::move(env),
         .os = "linux",
         .commandOutput = std::make_shared<util::CommandOutput::DefaultCommandOutput>(searchPath),
         .update = true});
  }

  // A "java" in `folder` that records its arguments and the probe variable, prints
  // `output` on standard error, as a runtime does, and exits with `status`.
  std::string fakeJava(const fs::path& folder, const std::string& output, int status = 0) {
    fs::create_directories(folder);
    // The output goes into a file that the script prints with cat, so it needs no shell quoting.
    // The folder's path does stand between single quotes in the script and must not contain one.
    test_support::writeFile(folder / "output", output);
    // The shell's printf repeats its format for each argument, so every argument, and lastly the
    // variable, ends in a bar. The file "seen" is written on each run, which makes its existence
    // the proof that the script ran.
    test_support::writeExecutable(folder / "java",
                                  "#!/bin/sh\nprintf '%s|' \"$@\" \"$__DAREZEVA_JAVA_FAIL\" > '" +
                                      (folder / "seen").string() + "'\ncat '" +
                                      (folder / "output").string() + "' >&2\nexit " +
                                      std::to_string(status) + "\n");
    return folder.string();
  }

  test_support::ScopedTempDir dir_;
};

// Runs the real java of the machine. The expected home is found by following the links from
// /usr/bin/java and going up two levels, so a file at /opt/jdk/bin/java gives /opt/jdk.
TEST_F(JavaProbeTest, TheSystemJdk) {
  std::error_code error;
  // The overload with an error code turns a missing java into a skipped test instead of an
  // exception.
  const fs::path java = fs::canonical("/usr/bin/java", error);
  if (error) GTEST_SKIP() << "no java in /usr/bin";
  const std::string expected = java.parent_path().parent_path().string();
  // Guards the step of two levels: it makes sense when the real file lies in a folder named bin.
  ASSERT_TRUE(fs::exists(fs::path(expected) / "bin" / "java"));
  EXPECT_EQ(outcome(lookup("/usr/bin").getWithIsSystem("system")), "system " + expected);
}

TEST_F(JavaProbeTest, AFakeJavaChoosesTheHome) {
  const std::string bin =
      fakeJava(dir_.path() / "bin",
               "Property settings:\n    java.home = /chosen/home\n    java.vendor = fake\n");
  // The search has to pass over the folder that does not exist and go on to the next entry.
  EXPECT_EQ(outcome(lookup("/nonexistent:" + bin).getWithIsSystem("system")),
            "system /chosen/home");
  EXPECT_EQ(test_support::readFile(dir_.path() / "bin" / "seen"),
            "-XshowSettings:properties|-version|true|");

  // JAVA_HOME, when set and not empty, wins without running java.
  fs::remove(dir_.path() / "bin" / "seen");
  auto env = std::make_shared<platform::MapEnvironment>();
  // The test keeps its own pointer to the environment, so the value can be changed between
  // lookups.
  env->set("JAVA_HOME", "/from/variable");
  EXPECT_EQ(outcome(lookup(bin, env).getWithIsSystem("system")), "system /from/variable");
  // The file was removed above, so its absence shows that java was not started.
  EXPECT_FALSE(fs::exists(dir_.path() / "bin" / "seen"));
  // An empty value counts as unset, so the probe runs again and its answer is back.
  env->set("JAVA_HOME", "");
  EXPECT_EQ(outcome(lookup(bin, env).getWithIsSystem("system")), "system /chosen/home");
}

// The output names a home, but the exit status 1 makes the lookup discard it.
TEST_F(JavaProbeTest, AFailingFakeJavaFindsNothing) {
  const std::string bin = fakeJava(dir_.path() / "bin", "    java.home = /chosen/home\n", 1);
  EXPECT_EQ(outcome(lookup(bin).getWithIsSystem("system")), "error: No system JVM found");
}

// The script would give a usable answer if it were started, so both the error and the missing
// "seen" file show that such entries are skipped.
TEST_F(JavaProbeTest, AJavaOnlyOnEmptyOrRelativeSearchPathEntriesIsNotRun) {
  const fs::path folder = dir_.path() / "workspace";
  fakeJava(folder, "    java.home = /from/the/workspace\n");
  const std::string relative = fs::relative(folder).string();
  // Makes sure the relative path really leads to the script from the working directory; otherwise
  // the lookups would fail for the wrong reason.
  ASSERT_TRUE(fs::exists(fs::path(relative) / "java"));
  // The second path puts empty entries around the relative one, and the third is empty altogether.
  // Shells commonly take an empty entry for the current folder.
  for (const std::string& searchPath : {relative, "::" + relative + ":", std::string()}) {
    SCOPED_TRACE("\"" + searchPath + "\"");
    EXPECT_EQ(outcome(lookup(searchPath).getWithIsSystem("system")), "error: No system JVM found");
  }
  // The message alone would not be enough, as a java that ran and failed gives the same one.
  EXPECT_FALSE(fs::exists(folder / "seen"));
}

TEST_F(JavaProbeTest, TheMacOsToolThatCannotStartFailsTheLookup) {
  JavaHome mac({.getEnv = std::make_shared<platform::MapEnvironment>(),
                .os = "darwin",
                .commandOutput = util::CommandOutput::defaultRunner(),
                .update = true});
  // Where the tool exists it would start, and the error expected below could not occur.
  if (fs::exists("/usr/libexec/java_home")) GTEST_SKIP() << "the macOS tool is here";
  // The runner's own message reaches the caller unchanged, whereas a java that cannot start is
  // reported as no system JVM.
  EXPECT_EQ(outcome(mac.getWithIsSystem("system")),
            "error: Cannot run program \"/usr/libexec/java_home\": No such file or directory");
}

}  // namespace
}  // namespace darezeva::jvm
