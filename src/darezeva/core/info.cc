/*
 * Builds, hashes, prints and compares the value records that describe a module. Texts and lists
 * arrive by value and are moved into place, and nothing here changes a record once it is built. An
 * Info keeps its two lists behind shared pointers, so its hash, printing and equality go through
 * the pointers to the list contents. Hashing and equality read the same fields of a record, which
 * is what keeps equal records at equal hashes; a new field has to join both.
 */
#include "darezeva/core/info.h"

#include "platform/hashing.h"
#include "platform/printing.h"

namespace darezeva::core {
namespace {

namespace m3 = platform::murmur3;

// Hashes a list as a sequence, in line with vector equality, where the same entries in another
// order make a different list.
template <class T>
std::int32_t recordsHash(const std::vector<T>& records) {
  return m3::seqHash(records, [](const T& r) { return r.hashCode(); });
}

}  // namespace

// Both list pointers are set here even for empty lists, and the accessors, hash and equality
// dereference them without a check. A moved-from Info has lost them, so it may only be assigned to
// or destroyed.
Info::Info(std::string description, std::string homePage, std::vector<Developer> developers,
           std::optional<DateTime> publication, std::optional<Scm> scm,
           std::vector<License> licenseInfo)
    : description_(std::move(description)),
      homePage_(std::move(homePage)),
      developers_(std::make_shared<const std::vector<Developer>>(std::move(developers))),
      publication_(std::move(publication)),
      scm_(std::move(scm)),
      licenseInfo_(std::make_shared<const std::vector<License>>(std::move(licenseInfo))) {}

Info Info::apply(std::string description, std::string homePage, std::vector<Developer> developers,
                 std::optional<DateTime> publication, std::optional<Scm> scm,
                 std::vector<License> licenseInfo) {
  return Info(std::move(description), std::move(homePage), std::move(developers),
              std::move(publication), std::move(scm), std::move(licenseInfo));
}

// A pair of a name and no url becomes a licence with that name and three absent fields. The pairs
// are copied because the caller's list is const; the other arguments are moved.
Info Info::apply(std::string description, std::string homePage,
                 const std::vector<NameAndUrl>& licenses, std::vector<Developer> developers,
                 std::optional<DateTime> publication, std::optional<Scm> scm) {
  std::vector<License> licenseInfo;
  licenseInfo.reserve(licenses.size());
  for (const auto& [name, url] : licenses) {
    licenseInfo.emplace_back(name, url, std::nullopt, std::nullopt);
  }
  return Info(std::move(description), std::move(homePage), std::move(developers),
              std::move(publication), std::move(scm), std::move(licenseInfo));
}

const Info& Info::empty() {
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are destroyed at exit.
  static const Info* const kEmpty = new Info("", "", {}, std::nullopt, std::nullopt, {});
  return *kEmpty;
}

// Absent values are hashed too: an Info without a publication time adds noneHash in that place, so
// the later fields keep their positions in the chain.
std::int32_t Info::hashCode() const {
  return platform::RecordHash("Info")
      .addText(description_)
      .addText(homePage_)
      .add(recordsHash(*developers_))
      .add(publication_ ? m3::someHash(publication_->hashCode()) : platform::noneHash())
      .add(scm_ ? m3::someHash(scm_->hashCode()) : platform::noneHash())
      .add(recordsHash(*licenseInfo_))
      .result();
}

std::string Info::toString() const {
  return platform::printRecord("Info", description_, homePage_, *developers_, publication_, scm_,
                               *licenseInfo_);
}

// Copies of one Info share their lists, so equal pointers settle the comparison without walking
// the elements. Lists built separately have different pointers and are compared by content.
bool operator==(const Info& a, const Info& b) noexcept {
  return a.description_ == b.description_ && a.homePage_ == b.homePage_ &&
         (a.developers_ == b.developers_ || *a.developers_ == *b.developers_) &&
         a.publication_ == b.publication_ && a.scm_ == b.scm_ &&
         (a.licenseInfo_ == b.licenseInfo_ || *a.licenseInfo_ == *b.licenseInfo_);
}

std::ostream& operator<<(std::ostream& out, const Info& info) { return out << info.toString(); }

std::int32_t Info::Developer::hashCode() const noexcept {
  return platform::RecordHash("Developer").addText(id_).addText(name_).addText(url_).result();
}

std::string Info::Developer::toString() const {
  return platform::printRecord("Developer", id_, name_, url_);
}

// Out of line: g++ 12 reports the moved optional texts of inlined temporaries as maybe
// uninitialized.
Info::License::License(std::string name, std::optional<std::string> url,
                       std::optional<std::string> distribution, std::optional<std::string> comments)
    : name_(std::move(name)),
      url_(std::move(url)),
      distribution_(std::move(distribution)),
      comments_(std::move(comments)) {}

Info::License Info::License::apply(std::string name, std::optional<std::string> url,
                                   std::optional<std::string> distribution,
                                   std::optional<std::string> comments) {
  return License(std::move(name), std::move(url), std::move(distribution), std::move(comments));
}

// Each optional field adds a hash even when absent. If absent ones were skipped, a licence with
// only a distribution "x" and one with only comments "x" would feed the same sequence.
std::int32_t Info::License::hashCode() const noexcept {
  return platform::RecordHash("License")
      .addText(name_)
      .add(m3::optionalTextHash(url_))
      .add(m3::optionalTextHash(distribution_))
      .add(m3::optionalTextHash(comments_))
      .result();
}

std::string Info::License::toString() const {
  return platform::printRecord("License", name_, url_, distribution_, comments_);
}

Info::Scm::Scm(std::optional<std::string> url, std::optional<std::string> connection,
               std::optional<std::string> developerConnection)
    : url_(std::move(url)),
      connection_(std::move(connection)),
      developerConnection_(std::move(developerConnection)) {}

Info::Scm Info::Scm::apply(std::optional<std::string> url, std::optional<std::string> connection,
                           std::optional<std::string> developerConnection) {
  return Scm(std::move(url), std::move(connection), std::move(developerConnection));
}

std::int32_t Info::Scm::hashCode() const noexcept {
  return platform::RecordHash("Scm")
      .add(m3::optionalTextHash(url_))
      .add(m3::optionalTextHash(connection_))
      .add(m3::optionalTextHash(developerConnection_))
      .result();
}

std::string Info::Scm::toString() const {
  return platform::printRecord("Scm", url_, connection_, developerConnection_);
}

}  // namespace darezeva::core
