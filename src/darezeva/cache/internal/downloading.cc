// The download wrapper: the URL lock around the retry loop, and the mapping of every
// failure of a transfer to an ArtifactError value.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "darezeva/cache/cache_locks.h"
#include "darezeva/cache/internal/downloader.h"
#include "platform/io_error.h"
#include "platform/type_name.h"
#include "platform/url.h"

namespace darezeva::cache::internal {
namespace {

// Server errors and lock polls pause at most this long, however far the delay grew.
constexpr std::chrono::milliseconds kMaxPause{1000};

constexpr std::string_view kCustomProtocolPage =
    "https://darezeva.invalid/docs/custom-protocols.html";

// The type and message of a failure; a failure that is no std::exception has neither.
struct Described {
  std::string type;
  std::optional<std::string> message;
};

Described describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return {Downloader::typeName(e), text.empty() ? std::nullopt : std::optional(text)};
  } catch (...) {
    return {"unknown failure", std::nullopt};
  }
}

std::string generalMessage(const std::exception_ptr& failure, const std::string& url) {
  const Described described = describe(failure);
  std::string out = "Caught " + described.type;
  if (described.message) out += " (" + *described.message + ")";
  return out + " while downloading " + platform::maskedUrl(url);
}

// A missing file with a message: the message; nothing for any other failure.
std::optional<std::string> fileNotFoundMessage(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::MalformedUrlError&) {
    return std::nullopt;
  } catch (const platform::IoError& e) {
    if (e.error() == ENOENT && *e.what() != '\0') return std::string(e.what());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool isCutBody(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CutBodyError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool isFatal(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Transfers retry nothing through the catch set: every failure becomes an outcome first.
bool catchesNothing(const std::exception_ptr&) { return false; }

}  // namespace

std::string Downloader::typeName(const std::exception& failure) {
  return platform::demangledTypeName(typeid(failure));
}

std::optional<std::pair<std::exception_ptr, std::string>> Downloader::UnknownProtocol(
    const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::MalformedUrlError& e) {
    const std::string message = e.what();
    if (message.starts_with("unknown protocol: ")) return std::pair(failure, message);
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

Downloader::Outcome Downloader::downloading(
    const std::string& url, const std::filesystem::path& /*file*/, const Retry& retry,
    const std::function<Outcome()>& transfer,
    const std::function<std::optional<Outcome>()>& ifLocked) {
  const bool throwing = throwExceptions();
  // Passes that end with a server error or a cut body, and how many are allowed.
  const std::int32_t passLimit = std::max<std::int32_t>(retry.count(), 1);
  std::int32_t passes = 0;
  const auto attempt = [&]() -> std::optional<Outcome> {
    std::optional<Outcome> outcome;
    try {
      std::optional<Outcome> locked = CacheLocks::withUrlLock(url, [&]() -> Outcome {
        try {
          return transfer();
        } catch (...) {
          if (auto message = fileNotFoundMessage(std::current_exception())) {
            return Outcome(std::unexpect,
                           std::make_shared<const ArtifactError::NotFound>(*message));
          }
          throw;
        }
      });
      outcome = locked ? std::move(locked) : ifLocked();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (isFatal(failure)) throw;
      // Bounded like server errors; the partial file holds what came so far.
      if (isCutBody(failure) && ++passes < passLimit) return std::nullopt;
      if (throwing) throw ArtifactError::DownloadError(generalMessage(failure, url), failure);
      if (const auto unknown = UnknownProtocol(failure)) {
        return Outcome(
            std::unexpect,
            std::make_shared<const ArtifactError::DownloadError>(
                "Caught java.net.MalformedURLException (" + unknown->second +
                    ") while downloading " + platform::maskedUrl(url) + ". Visit " +
                    std::string(kCustomProtocolPage) + " to learn how to handle custom protocols.",
                failure));
      }
      return Outcome(std::unexpect, std::make_shared<const ArtifactError::DownloadError>(
                                        generalMessage(failure, url), failure));
    }
    if (outcome && !*outcome &&
        dynamic_cast<const ArtifactError::RetryableServerError*>(outcome->error().get()) !=
            nullptr) {
      // Bounded: a server that keeps failing ends the download with its last error.
      if (++passes < passLimit) return std::nullopt;
    }
    return outcome;
  };
  Retry::Hooks hooks;
  hooks.throwExceptions = throwing;
  hooks.sleep = [](std::chrono::milliseconds pause) {
    Retry::sleepMillis(std::min(pause, kMaxPause));
  };
  return retry.retryOpt(&catchesNothing, attempt, hooks);
}

}  // namespace darezeva::cache::internal
