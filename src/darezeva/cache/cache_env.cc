/*
 * Raw setting texts from environment variables, system properties and configuration files become
 * typed cache settings here. Where a setting has both a variable and a property, the variable is
 * looked at first. Most readers pass over a text they cannot use and end with a built-in default,
 * but a configuration file that cannot be read as credentials raises an error. Nothing is
 * remembered between calls except the entry objects and the default policy list. The helpers at
 * the top handle number and duration syntax, policy texts and the collection of credential
 * sources, and the public methods combine them.
 */
#include "darezeva/cache/cache_env.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "darezeva/credentials/direct_credentials.h"
#include "darezeva/credentials/file_credentials.h"
#include "darezeva/parse/cache_policy_parser.h"
#include "darezeva/parse/credentials_parser.h"
#include "darezeva/paths/darezeva_paths.h"
#include "platform/file_uri.h"
#include "platform/system_properties.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/utf16.h"
#include "scala/cli/config/config_db.h"
#include "scala/cli/config/keys.h"

namespace darezeva::cache {
namespace {

using std::chrono::nanoseconds;

// Blanks, line breaks and the other space characters but the no-break ones, and the
// information separators U+001C to U+001F.
bool isWhitespace(char32_t c) {
  // The no-break spaces have to be ruled out first, because isSpaceChar counts them as space
  // separators and would let them through below.
  if (c == 0xA0 || c == 0x2007 || c == 0x202F) return false;
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || platform::isSpaceChar(c);
}

// Works on whole code points, since a space character may take several bytes, and copies the
// original bytes of those it keeps. "10 min" becomes "10min".
std::string withoutWhitespace(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = platform::decodeUtf8(text, pos);
    if (!isWhitespace(c)) out += text.substr(start, pos - start);
  }
  return out;
}

// `nanos` is the length of one unit in nanoseconds, so a count times this number is a duration.
struct TimeUnit {
  std::string_view label;
  std::int64_t nanos;
};

constexpr std::int64_t kMicro = 1'000;
constexpr std::int64_t kMilli = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Labels are matched exactly, letter case included. The array size must equal the number of
// entries: a larger one would leave entries with an empty label and zero length, and unitNanos
// would then accept a number that has no unit.
constexpr std::array<TimeUnit, 33> kUnits = {{
    {"d", kDay},
    {"day", kDay},
    {"days", kDay},
    {"h", kHour},
    {"hr", kHour},
    {"hrs", kHour},
    {"hour", kHour},
    {"hours", kHour},
    {"m", kMinute},
    {"min", kMinute},
    {"mins", kMinute},
    {"minute", kMinute},
    {"minutes", kMinute},
    {"s", kSecond},
    {"sec", kSecond},
    {"secs", kSecond},
    {"second", kSecond},
    {"seconds", kSecond},
    {"ms", kMilli},
    {"milli", kMilli},
    {"millis", kMilli},
    {"millisecond", kMilli},
    {"milliseconds", kMilli},
    {"\u00b5s", kMicro},
    {"micro", kMicro},
    {"micros", kMicro},
    {"microsecond", kMicro},
    {"microseconds", kMicro},
    {"ns", 1},
    {"nano", 1},
    {"nanos", 1},
    {"nanosecond", 1},
    {"nanoseconds", 1},
}};

// An empty label matches no entry, which is how a bare "10" comes to be refused as a duration.
std::optional<std::int64_t> unitNanos(std::string_view label) {
  for (const TimeUnit& unit : kUnits) {
    if (unit.label == label) return unit.nanos;
  }
  return std::nullopt;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is a number in decimal notation: an optional sign, digits with an
// optional point (at least one digit on one side), an optional exponent.
bool isDecimalNumber(std::string_view text) {
  std::size_t p = 0;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  std::size_t digits = 0;
  while (p < text.size() && isAsciiDigit(text[p])) ++p, ++digits;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && isAsciiDigit(text[p])) ++p, ++digits;
  }
  // Counting digits on both sides of the point lets "1." and ".5" through and stops "." and a lone
  // sign.
  if (digits == 0) return false;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    const std::size_t exponentStart = p;
    while (p < text.size() && isAsciiDigit(text[p])) ++p;
    // An exponent mark must be followed by a digit, so "1e" and "1e+" are refused.
    if (p == exponentStart) return false;
  }
  // Anything left over, such as the "x" in "1.5x", makes the whole text invalid.
  return p == text.size();
}

// The double of a number in decimal notation, beyond the range as an infinity or zero.
std::optional<double> decimalDouble(std::string_view text) {
  if (!isDecimalNumber(text)) return std::nullopt;
  // std::from_chars takes a leading minus but not a leading plus, so only the plus is removed.
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The syntax has been checked above, so the failure that remains is a value out of range.
  // std::from_chars leaves `value` unchanged then, and "1e400" would read as 0 without the second
  // conversion.
  if (error == std::errc() && end == digits.data() + digits.size()) return value;
  // Out of range: strtod gives the infinity or the zero of the right sign.
  return std::strtod(std::string(digits).c_str(), nullptr);
}

// A double-precision number: decimal notation or the words "Infinity" and "NaN" with an
// optional sign, blanks and control characters around it ignored.
std::optional<double> parseDouble(std::string_view text) {
  const std::string_view s = platform::trim(text);
  const bool negative = s.starts_with('-');
  // The sign is taken off only to compare with the two words. The number itself is parsed from
  // `s`, sign included, so "+-1" is still refused.
  const std::string_view unsigned_ = s.starts_with('-') || s.starts_with('+') ? s.substr(1) : s;
  if (unsigned_ == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (unsigned_ == "NaN") return std::numeric_limits<double>::quiet_NaN();
  return decimalDouble(s);
}

// The duration of `count` units of `unitLength` nanoseconds, when it fits.
std::optional<Duration> exactDuration(std::int64_t count, std::int64_t unitLength) {
  std::int64_t nanos = 0;
  // The lowest 64-bit value is refused too, which keeps the range symmetric, so that a finite
  // duration can be negated. With days as the unit, a count of 106751 fits and 106752 overflows.
  if (__builtin_mul_overflow(count, unitLength, &nanos) ||
      nanos == std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return Duration::finite(nanoseconds(nanos));
}

// Used for counts that are not plain 64-bit integers. 1.5 with seconds gives 1500000000
// nanoseconds, and half a nanosecond rounds away from zero to 1.
std::optional<Duration> roundedDuration(double count, std::int64_t unitLength) {
  const double nanos = count * static_cast<double>(unitLength);
  if (std::isnan(nanos)) return Duration::undefined();
  // Must come before the range check. A number too large for a double, such as 1e400, becomes an
  // infinite duration, while a finite one such as 1e30 seconds counts as out of range.
  if (std::isinf(nanos)) return nanos > 0 ? Duration::inf() : Duration::minusInf();
  // 2^63: every double below it in magnitude rounds into the range but its negation.
  constexpr double kLimit = 9223372036854775808.0;
  if (nanos >= kLimit || nanos <= -kLimit) return std::nullopt;
  return Duration::finite(nanoseconds(std::llround(nanos)));
}

// One mode text, or nothing when it gives no policy (after its warning, if any).
std::optional<std::vector<CachePolicy>> policiesOf(const std::optional<std::string>& text,
                                                   std::string_view source,
                                                   std::ostream& warnings) {
  // An unset or empty text is skipped without a warning; only a text that has content and still
  // gives no policy is reported.
  if (!text || text->empty()) return std::nullopt;
  const auto parsed =
      parse::CachePolicyParser::cachePolicies0(*text, CacheEnv::defaultCachePolicyList());
  if (!parsed.isSuccess()) {
    warnings << "Warning: unrecognized mode in " << source << ", ignoring it." << std::endl;
    return std::nullopt;
  }
  if (parsed.either()->empty()) {
    warnings << "Warning: no mode found in " << source << ", ignoring it." << std::endl;
    return std::nullopt;
  }
  return *parsed.either();
}

namespace fs = std::filesystem;
using credentials::DirectCredentials;
using credentials::FileCredentials;

// `text` without its leading space separators (Unicode classes Zs, Zl and Zp).
std::string_view withoutLeadingSpaces(std::string_view text) {
  // `next` runs past the decoded character, and `start` follows only if that character was a
  // space, so the first other character is kept whole. Tabs and line breaks are not space
  // separators and stay.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!platform::isSpaceChar(platform::decodeUtf8(text, next))) break;
    start = next;
  }
  return text.substr(start);
}

// The path is made absolute now, so a later change of the working directory does not change which
// file is meant.
std::shared_ptr<const credentials::Credentials> optionalFile(const fs::path& path) {
  return std::make_shared<const FileCredentials>(fs::absolute(path).string(), true);
}

// The sources of an explicit credentials text.
CacheEnv::CredentialSources fromText(std::string_view text) {
  // A leading slash means a plain path, and the other form isPropFile accepts is a "file:" URI,
  // which has to be converted. Any other text is taken as the credentials themselves.
  if (CacheEnv::isPropFile(text)) {
    return {optionalFile(text.starts_with('/') ? fs::path(std::string(text))
                                               : platform::pathOfFileUri(text))};
  }
  const auto parsed = parse::CredentialsParser::parseSeq(text);
  CacheEnv::CredentialSources out;
  // A text that does not parse contributes no sources instead of raising an error.
  if (!parsed.isSuccess()) return out;
  for (const DirectCredentials& credentials : *parsed.either()) {
    out.push_back(std::make_shared<const DirectCredentials>(credentials));
  }
  return out;
}

// The sources of the configuration directories: every "credentials.properties", then the
// "credentials" folders' property files.
CacheEnv::CredentialSources fromDirectories(const std::vector<fs::path>& directories) {
  CacheEnv::CredentialSources out;
  for (const fs::path& directory : directories) {
    out.push_back(optionalFile(directory / "credentials.properties"));
  }
  // A second loop, so that the main files of all directories precede the folder files. For
  // directories A and B the order is A's main file, B's main file, A's folder, then B's folder.
  for (const fs::path& directory : directories) {
    std::error_code error;
    // With the error-code overloads a missing or unreadable folder does not throw: the error ends
    // the loop, and sources already collected are kept. The order of files within one folder is
    // whatever the file system gives.
    fs::directory_iterator it(directory / "credentials", error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      // Names starting with a dot are skipped, which also excludes a file called just
      // ".properties".
      if (!name.starts_with('.') && name.ends_with(".properties")) {
        out.push_back(optionalFile(it->path()));
      }
    }
  }
  return out;
}

}  // namespace

// Like the entries below, a local static built on first call, so it can be used from the
// initialisers of other static objects and from several threads.
const util::EnvEntry& CacheEnv::cache() {
  static const util::EnvEntry kEntry("DAREZEVA_CACHE", "darezeva.cache");
  return kEntry;
}

const util::EnvEntry& CacheEnv::archiveCache() {
  static const util::EnvEntry kEntry("DAREZEVA_ARCHIVE_CACHE", "darezeva.archive.cache");
  return kEntry;
}

const util::EnvEntry& CacheEnv::credentials() {
  static const util::EnvEntry kEntry =
      util::EnvEntry::secret("DAREZEVA_CREDENTIALS", "darezeva.credentials");
  return kEntry;
}

const util::EnvEntry& CacheEnv::scalaCliConfig() {
  static const util::EnvEntry kEntry("SCALA_CLI_CONFIG", "scala-cli.config");
  return kEntry;
}

const util::EnvEntry& CacheEnv::ttl() {
  static const util::EnvEntry kEntry("DAREZEVA_TTL", "darezeva.ttl");
  return kEntry;
}

const util::EnvEntry& CacheEnv::mode() {
  static const util::EnvEntry kEntry("DAREZEVA_MODE", "darezeva.mode");
  return kEntry;
}

const util::EnvEntry& CacheEnv::configDir() {
  static const util::EnvEntry kEntry("DAREZEVA_CONFIG_DIR", "darezeva.config-dir");
  return kEntry;
}

const util::EnvEntry& CacheEnv::textMaxBytes() {
  static const util::EnvEntry kEntry("DAREZEVA_TEXT_MAX_BYTES", "darezeva.text.max-bytes");
  return kEntry;
}

std::int64_t CacheEnv::maxTextBytes(const util::EnvValues& values) {
  // A text that is not a positive decimal number within 64 bits gives way to the next source. With
  // "0" in the variable and "1024" in the property, the result is 1024.
  for (const std::optional<std::string>& text : {values.env(), values.prop()}) {
    if (!text) continue;
    if (const auto value = platform::parseDecimal<std::int64_t>(*text); value && *value > 0) {
      return *value;
    }
  }
  return defaultMaxTextBytes;
}

std::filesystem::path CacheEnv::defaultCacheLocation(const util::EnvValues& values,
                                                     const paths::DarezevaPaths& paths) {
  // The cache and the archive cache are resolved in the same way from their own entries; the last
  // argument, "v1" here and "arc" there, is what sets the two calls apart.
  return paths.computeCacheDirectoryFrom(values.env(), values.prop(), "v1");
}

std::filesystem::path CacheEnv::defaultCacheLocation(const util::EnvValues& values) {
  return defaultCacheLocation(values, paths::DarezevaPaths::process());
}

std::filesystem::path CacheEnv::defaultArchiveCacheLocation(const util::EnvValues& values,
                                                            const paths::DarezevaPaths& paths) {
  return paths.computeCacheDirectoryFrom(values.env(), values.prop(), "arc");
}

std::filesystem::path CacheEnv::defaultArchiveCacheLocation(const util::EnvValues& values) {
  return defaultArchiveCacheLocation(values, paths::DarezevaPaths::process());
}

const std::vector<CachePolicy>& CacheEnv::defaultCachePolicyList() {
  // Serves both as the list handed to the policy parser as its default and as the result when no
  // source names a usable mode.
  static const std::vector<CachePolicy> kList = {CachePolicy::LocalUpdateChanging,
                                                 CachePolicy::FetchMissing};
  return kList;
}

CacheEnv::CredentialSources CacheEnv::defaultCredentials(const util::EnvValues& text,
                                                         const util::EnvValues& configFile,
                                                         const util::EnvValues& configDir,
                                                         const paths::DarezevaPaths& paths) {
  CredentialSources out;
  // Credentials from the configuration file come first and are added whether or not an explicit
  // text is given. An error raised while reading that file leaves this method, and no partial list
  // is returned.
  for (const fs::path& file : defaultConfFiles(configFile, paths)) {
    for (const DirectCredentials& credentials : credentialsFromConfig(file)) {
      out.push_back(std::make_shared<const DirectCredentials>(credentials));
    }
  }
  // Only presence counts here: a variable that is set to an empty text still hides the property
  // and the configuration directories.
  const std::optional<std::string>& given = text.env() ? text.env() : text.prop();
  CredentialSources rest =
      given ? fromText(withoutLeadingSpaces(*given))
            : fromDirectories(paths.configDirectories(configDir.env(), configDir.prop()));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

CacheEnv::CredentialSources CacheEnv::defaultCredentials(const util::EnvValues& text,
                                                         const util::EnvValues& configFile,
                                                         const util::EnvValues& configDir) {
  return defaultCredentials(text, configFile, configDir, paths::DarezevaPaths::process());
}

std::vector<fs::path> CacheEnv::defaultConfFiles(const util::EnvValues& values,
                                                 const paths::DarezevaPaths& paths) {
  return {fs::path(paths.scalaConfigFile(values.env(), values.prop()))};
}

std::vector<fs::path> CacheEnv::defaultConfFiles(const util::EnvValues& values) {
  return defaultConfFiles(values, paths::DarezevaPaths::process());
}

// Opens the configuration database, fetches the stored repository credentials and turns each
// record into one DirectCredentials, in stored order. Failing to open the database and failing to
// read the entry both raise ConfigCredentialsError, with the format error as its cause.
std::vector<DirectCredentials> CacheEnv::credentialsFromConfig(const fs::path& path) {
  using scala::cli::config::ConfigDb;
  auto db = ConfigDb::open(path);
  if (!db) {
    // The error is moved into shared ownership first, so the message below is read from the same
    // object that the exception receives as its cause.
    auto cause = std::make_shared<const ConfigDb::ConfigDbFormatError>(std::move(db.error()));
    throw ConfigCredentialsError(cause->what(), cause);
  }
  auto stored = db->get(scala::cli::config::Keys::table().repositoriesCredentials);
  if (!stored) {
    auto cause = std::make_shared<const ConfigDb::ConfigDbFormatError>(std::move(stored.error()));
    throw ConfigCredentialsError(cause->what(), cause);
  }
  std::vector<DirectCredentials> out;
  // An entry that is absent from a readable database is no error and means no credentials.
  if (!*stored) return out;
  for (const scala::cli::config::RepositoryCredentials& record : **stored) {
    std::optional<std::string> user;
    // A record may lack a user or a password; the field then stays empty, which is distinct from
    // an empty text.
    if (record.user()) user = record.user()->get().value();
    std::optional<credentials::Password> password;
    if (record.password()) password = credentials::Password(record.password()->get().value());
    // A default-built Fields supplies the flags a record leaves out, so the default values are
    // defined in one place and not repeated here.
    const DirectCredentials::Fields defaults;
    out.emplace_back(DirectCredentials::Fields{
        .host = record.host(),
        .username = std::move(user),
        .password = std::move(password),
        .realm = record.realm(),
        .optional = record.optional().value_or(defaults.optional),
        .matchHost = record.matchHost().value_or(defaults.matchHost),
        .httpsOnly = record.httpsOnly().value_or(defaults.httpsOnly),
        .passOnRedirect = record.passOnRedirect().value_or(defaults.passOnRedirect)});
  }
  return out;
}

// Looks only at the prefix and does not check that the file exists. "file:" must be in lower case.
bool CacheEnv::isPropFile(std::string_view text) noexcept {
  return text.starts_with('/') || text.starts_with("file:");
}

std::vector<CachePolicy> CacheEnv::defaultCachePolicies(const util::EnvValues& values,
                                                        std::ostream& warnings) {
  // The property is consulted when the variable is unset, empty, unrecognised or without a mode.
  // One call can therefore write two warnings, one for each source, before it settles on the
  // default list.
  if (auto fromEnv =
          policiesOf(values.env(), mode().envName() + " environment variable", warnings)) {
    return std::move(*fromEnv);
  }
  if (auto fromProp = policiesOf(values.prop(), "Java property " + mode().propName(), warnings)) {
    return std::move(*fromProp);
  }
  return defaultCachePolicyList();
}

std::vector<CachePolicy> CacheEnv::defaultCachePolicies(const util::EnvValues& values) {
  return defaultCachePolicies(values, std::cerr);
}

std::optional<Duration> CacheEnv::defaultTtl(const util::EnvValues& values) {
  for (const auto& text : {values.env(), values.prop()}) {
    if (!text) continue;
    // A text that does not parse is passed over in favour of the property, then of 24 hours.
    // Infinite and undefined durations do parse, and are returned as they are.
    if (auto duration = parseDuration(*text)) return *duration;
  }
  return Duration::finite(std::chrono::hours(24));
}

util::Either<std::string, Duration> CacheEnv::parseDuration(std::string_view text) {
  // Zero is the one amount that needs no unit, and "000" is accepted too. The test sees the text
  // before blanks are removed, so "0 " does not pass here and later fails for want of a unit.
  if (!text.empty() && text.find_first_not_of('0') == std::string_view::npos) {
    return Duration::finite(nanoseconds::zero());
  }
  const std::string s = withoutWhitespace(text);
  // These words must be recognised before the unit is split off: "Inf" consists of letters only
  // and would be taken for an unknown unit. Blanks are gone by now, so "+ Inf" works as well.
  if (s == "Inf" || s == "PlusInf" || s == "+Inf" || s == "Duration.Inf") return Duration::inf();
  if (s == "MinusInf" || s == "-Inf" || s == "Duration.MinusInf") return Duration::minusInf();
  if (s == "Duration.Undefined") return Duration::undefined();

  // The unit: the longest run of letters at the end.
  const std::u16string units = platform::toUtf16(s);
  // `units` holds the whole text, not just the unit. For "10minutes" the split is at 2; for
  // "1.5e3s" the scan stops at the 3, so the exponent stays in the number.
  std::size_t split = units.size();
  while (split > 0 && platform::isLetter(units[split - 1])) --split;
  const std::string number = platform::toUtf8(std::u16string_view(units).substr(0, split));
  const std::optional<std::int64_t> unitLength =
      unitNanos(platform::toUtf8(std::u16string_view(units).substr(split)));
  if (!unitLength) return std::unexpected("format error " + std::string(text));

  std::optional<Duration> duration;
  // Whole counts are tried first because integer arithmetic is exact, while a double keeps 53 bits
  // and would turn 9007199254740993 ns into 9007199254740992. "1.5h" takes the second path and
  // gives 5400000000000 nanoseconds.
  if (const auto count = platform::parseDecimal<std::int64_t>(number)) {
    duration = exactDuration(*count, *unitLength);
  } else if (const auto value = decimalDouble(number)) {
    duration = roundedDuration(*value, *unitLength);
  } else {
    return std::unexpected("format error " + std::string(text));
  }
  // Here the syntax was right but the amount does not fit, as with "106752 days", so the message
  // differs from that of a format error.
  if (!duration) return std::unexpected("duration out of range: " + std::string(text));
  return *duration;
}

std::optional<std::int32_t> CacheEnv::maxRedirections(const platform::SystemProperties& props) {
  // The cache's own property comes before the general one. A negative or unreadable value moves on
  // to the next key, while 0 is a valid limit and is returned.
  for (const std::string_view key : {"darezeva.http.maxRedirects", "http.maxRedirects"}) {
    const std::optional<std::string> text = props.get(key);
    if (!text) continue;
    if (const auto value = platform::parseDecimal<std::int32_t>(*text); value && *value >= 0) {
      return *value;
    }
  }
  return defaultMaxRedirections;
}

std::int32_t CacheEnv::retryCount(const platform::SystemProperties& props) {
  const std::optional<std::string> text = props.get("darezeva.exception-retry");
  if (!text) return 5;
  const auto value = platform::parseDecimal<std::int32_t>(*text);
  // 0 is kept as a real setting; a negative or unreadable number gives the same 5 as an unset
  // property.
  return value && *value >= 0 ? *value : 5;
}

nanoseconds CacheEnv::retryBackoffInitialDelay(const platform::SystemProperties& props) {
  const std::optional<std::string> text =
      props.get("darezeva.exception-retry-backoff-initial-delay");
  if (!text) return defaultRetryBackoffInitialDelay;
  const auto duration = parseDuration(*text);
  // Infinite and undefined durations parse successfully but have no nanosecond count, so they must
  // be turned away before the dereference below.
  if (!duration || !duration->isFinite()) return defaultRetryBackoffInitialDelay;
  return *duration->toNanos();
}

double CacheEnv::retryBackoffMultiplier(const platform::SystemProperties& props) {
  const std::optional<std::string> text = props.get("darezeva.exception-retry-backoff-multiplier");
  if (!text) return 2.0;
  const std::optional<double> value = parseDouble(*text);
  // NaN fails the comparison too.
  return value && *value > 0.0 ? *value : 2.0;
}

std::int32_t CacheEnv::concurrentDownloadCount(const platform::SystemProperties& props) {
  const std::optional<std::string> text = props.get("darezeva.parallel-download-count");
  if (!text) return 6;
  // Only an unreadable number falls back to 6. Zero and negative counts are returned as given and
  // surface when CacheDefaults::pool() tries to create the threads.
  return platform::parseDecimal<std::int32_t>(*text).value_or(6);
}

}  // namespace darezeva::cache
