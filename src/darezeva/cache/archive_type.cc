/*
 * Looks archive types up by linear search through fixed tables, by name or by content type, and
 * maps a single-file compression to its tar counterpart; a miss gives an empty optional, not an
 * exception.
 */
#include "darezeva/cache/archive_type.h"

#include <utility>

namespace darezeva::cache {
namespace {

// parse sees just what is listed here, so a value left out could be printed but not parsed back.
constexpr const ArchiveType* kAll[] = {&ArchiveType::Zip,  &ArchiveType::Tar,  &ArchiveType::Tgz,
                                       &ArchiveType::Tbz2, &ArchiveType::Txz,  &ArchiveType::Tzst,
                                       &ArchiveType::Ar,   &ArchiveType::Gzip, &ArchiveType::Xz};

constexpr std::pair<std::string_view, const ArchiveType*> kContentTypes[] = {
    {"application/x-tar", &ArchiveType::Tar},   {"application/tar", &ArchiveType::Tar},
    {"application/x-gtar", &ArchiveType::Tar},  {"application/gzip", &ArchiveType::Gzip},
    {"application/x-gzip", &ArchiveType::Gzip}, {"application/x-xz", &ArchiveType::Xz},
    {"application/xz", &ArchiveType::Xz},
};

}  // namespace

std::optional<ArchiveType> ArchiveType::parse(std::string_view name) noexcept {
  for (const ArchiveType* type : kAll) {
    if (type->name() == name) return *type;
  }
  return std::nullopt;
}

std::optional<ArchiveType> ArchiveType::fromMimeType(std::string_view contentType) noexcept {
  for (const auto& [text, type] : kContentTypes) {
    if (text == contentType) return *type;
  }
  return std::nullopt;
}

std::optional<ArchiveType> ArchiveType::tar() const noexcept {
  // Tgz itself falls through to no value, so applying this twice does not yield a type again.
  if (*this == Gzip) return Tgz;
  if (*this == Xz) return Txz;
  return std::nullopt;
}

}  // namespace darezeva::cache
