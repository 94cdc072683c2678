/*
 * Pins the texts, stored values and type relations of the artifact errors. Errors are built as
 * their concrete kinds and read back through the common base, so one loop can check kind,
 * description, what() and cause. The tests rest on a split between two views of an error: its
 * message is meant for display and masks passwords, while its accessors return the values it was
 * built with. No state is shared between the tests.
 */
#include "darezeva/cache/artifact_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace darezeva::cache {
namespace {

using E = ArtifactError;

// The error sits behind a pointer to the base because the rows hold different derived types.
// Storing ArtifactError by value would slice them and lose the overridden texts.
struct Case {
  std::shared_ptr<const ArtifactError> error;
  std::string kind;
  std::string description;
};

TEST(ArtifactError, EveryKindHasItsExactMessage) {
  const util::Artifact a = util::Artifact::apply("https://h/a.jar");
  const util::Artifact b = util::Artifact::apply("https://h/b.pom");
  // WrongLength takes the received length first and the expected one second, but its text prints
  // them the other way round: (10, 20) becomes "expected 20 B, got 10 B". The 9'000'000'000 row
  // does not fit in 32 bits, so it fails if a length is narrowed, and -1 must be printed as it
  // stands.
  const std::vector<Case> cases = {
      {std::make_shared<E::NotFound>("/c/a.pom"), "not found", "/c/a.pom"},
      {std::make_shared<E::Forbidden>("https://h/a.jar"), "forbidden", "https://h/a.jar"},
      {std::make_shared<E::Unauthorized>("https://h/a.jar", std::nullopt), "unauthorized",
       "https://h/a.jar"},
      {std::make_shared<E::Unauthorized>("https://h/a.jar", "Private"), "unauthorized",
       "https://h/a.jar (Private)"},
      {std::make_shared<E::DownloadError>("Caught java.io.IOException (boom)"), "download error",
       "Caught java.io.IOException (boom)"},
      {std::make_shared<E::WrongLength>(10, 20, "/c/a.jar"), "wrong length",
       "/c/a.jar (expected 20 B, got 10 B)"},
      {std::make_shared<E::WrongLength>(-1, 9'000'000'000, "/c/a.jar"), "wrong length",
       "/c/a.jar (expected 9000000000 B, got -1 B)"},
      {std::make_shared<E::WrongChecksum>("SHA-1", "ab", "cd", "/c/a.jar", "/c/a.jar.sha1"),
       "wrong checksum", "/c/a.jar (expected SHA-1 cd in /c/a.jar.sha1, got ab)"},
      {std::make_shared<E::ChecksumErrors>(std::vector<std::pair<std::string, std::string>>{}),
       "checksum errors", ""},
      {std::make_shared<E::ChecksumErrors>(
           std::vector<std::pair<std::string, std::string>>{{"SHA-1", "x"}, {"MD5", "y"}}),
       "checksum errors", "SHA-1: x, MD5: y"},
      {std::make_shared<E::ChecksumNotFound>("SHA-1", "/c/a.jar"), "checksum not found",
       "/c/a.jar"},
      {std::make_shared<E::ChecksumFormatError>("SHA-1", "/c/a.jar.sha1"), "checksum format error",
       "/c/a.jar.sha1"},
      {std::make_shared<E::FileTooOldOrNotFound>("/c/a.jar"), "file in cache not found or too old",
       "/c/a.jar"},
      {std::make_shared<E::ForbiddenChangingArtifact>("https://h/a.jar"), "changing artifact found",
       "https://h/a.jar"},
      {std::make_shared<E::RetryableServerError>("https://h/a.jar", 503), "retryable server error",
       "https://h/a.jar (HTTP 503)"},
      {std::make_shared<E::MissingOtherArtifactCheck>(a, b), "missing check for other artifact",
       "https://h/b.pom needs to be checked before trying to use https://h/a.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + ": " + c.description);
    EXPECT_EQ(c.error->kind(), c.kind);
    EXPECT_EQ(c.error->description(), c.description);
    // what() is the kind, a colon with a blank, and the description. With an empty description the
    // separator stays, so ChecksumErrors without entries reads "checksum errors: ".
    EXPECT_EQ(std::string(c.error->what()), c.kind + ": " + c.description);
    // No row passes a cause, so the default must be a null exception_ptr.
    EXPECT_FALSE(c.error->cause());
  }
}

TEST(ArtifactError, KeepsItsFieldsAndCause) {
  const E::NotFound notFound("/c/a.pom");
  // An omitted flag stays nullopt, which callers can tell apart from an explicit true or false.
  EXPECT_EQ(notFound.permanent(), std::nullopt);
  EXPECT_EQ(E::NotFound("https://h/a.pom", true).permanent(), std::optional<bool>(true));

  const auto cause = std::make_exception_ptr(std::runtime_error("boom"));
  const E::DownloadError download("failed", cause);
  // Two exception_ptr values are equal only when they refer to the same exception object, so a
  // copy with the same "boom" text would not pass.
  EXPECT_EQ(download.cause(), cause);
  EXPECT_EQ(E::NotFound("x", std::nullopt, cause).cause(), cause);

  // Five strings in a row are easy to swap without a type error. Each has its own value here, so
  // an exchanged pair of parameters or accessors shows up.
  const E::WrongChecksum wrong("SHA-1", "ab", "cd", "/c/a.jar", "/c/a.jar.sha1");
  EXPECT_EQ(wrong.sumType(), "SHA-1");
  EXPECT_EQ(wrong.got(), "ab");
  EXPECT_EQ(wrong.expected(), "cd");
  EXPECT_EQ(wrong.file(), "/c/a.jar");
  EXPECT_EQ(wrong.sumFile(), "/c/a.jar.sha1");
  EXPECT_EQ(E::Unauthorized("u", "R").realm(), std::optional<std::string>("R"));
  EXPECT_EQ(E::RetryableServerError("u", 500).url(), "u");
  const util::Artifact a = util::Artifact::apply("A");
  const util::Artifact b = util::Artifact::apply("B");
  const E::MissingOtherArtifactCheck missing(a, b);
  // Identity is compared, not equality: the error must hand back the very artifacts it was given,
  // and in the right roles.
  EXPECT_TRUE(missing.artifact().isSameInstance(a));
  EXPECT_TRUE(missing.otherArtifact().isSameInstance(b));

  // One exception family: every kind is caught as an ArtifactError and a runtime_error.
  try {
    throw E::Forbidden("https://h/x");
  } catch (const std::runtime_error& e) {
    // Catching by reference keeps the dynamic type, so the cast can find the ArtifactError part.
    // Were the base not a runtime_error, the exception would pass this handler and fail the test.
    EXPECT_NE(dynamic_cast<const E*>(&e), nullptr);
  }
}

TEST(ArtifactError, MessagesNeverRepeatAPassword) {
  const std::string url = "https://bob:s3cret@h/a.jar";
  const std::string shown = "https://bob:****@h/a.jar";
  const util::Artifact a = util::Artifact::apply(url);
  const util::Artifact b = util::Artifact::apply("https://bob:s3cret@h/b.pom");
  // Most rows pass a bare URL, but DownloadError carries it inside a sentence, so masking has to
  // find it within free text and leave the words around it alone. The user name stays visible;
  // only the part between the colon and the at sign becomes "****".
  const std::vector<std::pair<std::shared_ptr<const E>, std::string>> cases = {
      {std::make_shared<E::NotFound>(url), "not found: " + shown},
      {std::make_shared<E::Forbidden>(url), "forbidden: " + shown},
      {std::make_shared<E::Unauthorized>(url, "R"), "unauthorized: " + shown + " (R)"},
      {std::make_shared<E::DownloadError>("Caught IOException (" + url + ") while downloading"),
       "download error: Caught IOException (" + shown + ") while downloading"},
      {std::make_shared<E::ForbiddenChangingArtifact>(url), "changing artifact found: " + shown},
      {std::make_shared<E::RetryableServerError>(url, 502),
       "retryable server error: " + shown + " (HTTP 502)"},
      {std::make_shared<E::MissingOtherArtifactCheck>(a, b),
       "missing check for other artifact: https://bob:****@h/b.pom needs to be checked before "
       "trying to use " +
           shown},
  };
  for (const auto& [error, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(std::string(error->what()), message);
  }
  // The fields keep the URL the connection needs.
  EXPECT_EQ(E::Forbidden(url).url(), url);
}

}  // namespace
}  // namespace darezeva::cache
