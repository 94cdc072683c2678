// Where the entries of an unpacked archive may go: the checks that keep every entry, hard
// link, symbolic link target and nested archive path below the folder an archive is
// unpacked into.
//
// The rules are lexical, and sound whatever the archive's order of entries, because the
// writer never writes through a symbolic link (every folder above an entry is a real
// folder) and every link it creates passes symbolicLinkStaysBelow:
// - an entry name (and the target name of a hard link, and a nested archive path) is
//   relative and holds no ".." element at all, so it names a place below the folder;
// - a symbolic link target is relative and climbs with ".." elements only at its start,
//   never above the folder; the elements after the climb only descend, and any link they
//   meet is itself bound below the folder. (A ".." after a descending element could
//   follow a link up and out: with "a" -> ".", the target "a/.." is the folder's parent.)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace darezeva::cache {

// The place `name` names below the folder, as "/"-separated elements without the empty
// and "." ones (the empty text for the folder itself). Nothing when `name` is absolute or
// holds a ".." element.
[[nodiscard]] std::optional<std::string> entryPathBelow(std::string_view name);

// Whether a symbolic link at `linkPath` (an entry path as entryPathBelow gives it, not the
// folder itself) whose target is `target` resolves below the folder: `target` is not
// empty, not absolute, starts with at most as many ".." elements as `linkPath` has folders
// above the link, and has no ".." element after its first other element.
[[nodiscard]] bool symbolicLinkStaysBelow(std::string_view linkPath, std::string_view target);

// `folder` joined with the place `relative` names below it (`folder` itself for an empty
// or "."-only text); nothing when `relative` could lead outside `folder` (see
// entryPathBelow). For the paths inside an unpacked folder that name nested archives.
[[nodiscard]] std::optional<std::filesystem::path> resolveBelow(const std::filesystem::path& folder,
                                                                std::string_view relative);

}  // namespace darezeva::cache
