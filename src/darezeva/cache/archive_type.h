// The archive formats the system can unpack: a closed set of nine values, written by name
// in the runtime index and inferred from archive URLs and from detected content types.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/record.h"
#include "platform/utf16.h"

namespace darezeva::cache {

// One of Zip, Tar, Tgz, Tbz2, Txz, Tzst, Ar, Gzip and Xz. Copies are indistinguishable
// from the value they were taken from; no other value can be made.
class ArchiveType : public platform::RecordWithoutFields {
 public:
  // The two families: tar-based formats (a tar stream, plain or compressed as a whole,
  // the value Tar among them) and single compressed files, which unpack to one file.
  // Zip and Ar belong to neither.
  enum class Family : std::uint8_t { kNone, kTar, kCompressed };

  static const ArchiveType Zip;
  static const ArchiveType Tar;
  static const ArchiveType Tgz;
  static const ArchiveType Tbz2;
  static const ArchiveType Txz;
  static const ArchiveType Tzst;
  static const ArchiveType Ar;
  static const ArchiveType Gzip;
  static const ArchiveType Xz;

  // The value whose name (see name()) is exactly `name`: case-sensitive, nothing
  // trimmed; no value for any other text.
  [[nodiscard]] static std::optional<ArchiveType> parse(std::string_view name) noexcept;
  // The value of a content type: "application/x-tar", "application/tar" and
  // "application/x-gtar" give Tar, "application/gzip" and "application/x-gzip" Gzip,
  // "application/x-xz" and "application/xz" Xz; exact, case-sensitive, no parameters
  // stripped; no value for any other text.
  [[nodiscard]] static std::optional<ArchiveType> fromMimeType(
      std::string_view contentType) noexcept;

  constexpr Family family() const noexcept { return kFamilies[index_]; }
  constexpr bool isTar() const noexcept { return family() == Family::kTar; }
  constexpr bool isCompressed() const noexcept { return family() == Family::kCompressed; }
  // Whether unpacking gives exactly one file that stands for the archive: true for the
  // compressed family (Gzip, Xz) only.
  constexpr bool singleFile() const noexcept { return isCompressed(); }
  // The tar-based type of the same compression, for a compressed file whose content is a
  // tar archive: Tgz for Gzip, Txz for Xz; no value outside the compressed family.
  [[nodiscard]] std::optional<ArchiveType> tar() const noexcept;

  // The name `parse` accepts: "zip", "tar", "tgz", "tbz2", "txz", "tzst", "ar", "gz", "xz".
  constexpr std::string_view name() const noexcept { return kNames[index_]; }
  // The printed form: "Zip", "Tar", "Tgz", "Tbz2", "Txz", "Tzst", "Ar", "Gzip" or "Xz".
  constexpr std::string_view caseName() const noexcept { return kCaseNames[index_]; }
  std::string toString() const { return std::string(caseName()); }
  // The text hash of the printed form.
  std::int32_t hashCode() const noexcept { return platform::textHash(caseName()); }
  // The printed form; a value has no elements (RecordWithoutFields).
  constexpr std::string_view productPrefix() const noexcept { return caseName(); }

  constexpr bool operator==(const ArchiveType& other) const noexcept = default;

 private:
  static constexpr std::string_view kNames[] = {"zip",  "tar", "tgz", "tbz2", "txz",
                                                "tzst", "ar",  "gz",  "xz"};
  static constexpr std::string_view kCaseNames[] = {"Zip",  "Tar", "Tgz",  "Tbz2", "Txz",
                                                    "Tzst", "Ar",  "Gzip", "Xz"};
  static constexpr Family kFamilies[] = {Family::kNone, Family::kTar,        Family::kTar,
                                         Family::kTar,  Family::kTar,        Family::kTar,
                                         Family::kNone, Family::kCompressed, Family::kCompressed};

  explicit constexpr ArchiveType(std::uint8_t index) noexcept : index_(index) {}
  std::uint8_t index_;
};

inline constexpr ArchiveType ArchiveType::Zip{0};
inline constexpr ArchiveType ArchiveType::Tar{1};
inline constexpr ArchiveType ArchiveType::Tgz{2};
inline constexpr ArchiveType ArchiveType::Tbz2{3};
inline constexpr ArchiveType ArchiveType::Txz{4};
inline constexpr ArchiveType ArchiveType::Tzst{5};
inline constexpr ArchiveType ArchiveType::Ar{6};
inline constexpr ArchiveType ArchiveType::Gzip{7};
inline constexpr ArchiveType ArchiveType::Xz{8};

inline std::ostream& operator<<(std::ostream& out, const ArchiveType& type) {
  return out << type.caseName();
}

}  // namespace darezeva::cache
