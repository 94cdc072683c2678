#include "kelv/launcher/value_cache.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "kelv/launcher/escaping.h"
#include "platform/text_file.h"

namespace kelv::launcher::KelvProcessLauncher {
namespace {

namespace fs = std::filesystem;

// Far above any class path or header: a larger file was not written by the launcher.
constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;

// Whether `value` names an existing file or folder: a value holding a NUL names none,
// although the path up to the NUL may exist.
bool namesExistingPath(const std::string& value) {
  std::error_code ec;
  return value.find('\0') == std::string::npos && fs::exists(value, ec);
}

// Runs `f`, raising input/output failures as a general error with the failure's own
// message and the failure nested.
template <class F>
auto wrappingIoErrors(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::system_error& e) {
    std::throw_with_nested(std::runtime_error(e.what()));
  }
}

// The stored values when the file's first line is `keyLine`, else nothing. A file
// without a first line (empty, or only line feeds) holds no key.
std::optional<std::vector<std::string>> storedValues(std::string_view text,
                                                     std::string_view keyLine) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  if (pieces.empty() || pieces.front() != keyLine) return std::nullopt;
  std::vector<std::string> values;
  values.reserve(pieces.size() - 1);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    values.push_back(Escaping::unliteralize(pieces[i]));
  }
  return values;
}

}  // namespace

fs::path valueCacheFolder(const fs::path& workDir, const constants::OutFiles::OutFiles1& outFiles,
                          constants::OutFolderMode mode) {
  // An absolute output folder replaces workDir under operator/.
  return workDir / outFiles.outFor(mode) / "kelv-launcher";
}

std::vector<std::string> cachedComputedValue0(const fs::path& folder, std::string_view name,
                                              std::string_view key, const ValueComputation& compute,
                                              const ValueValidator& validate) {
  const fs::path file = folder / name;
  const std::string keyLine = Escaping::literalize(key, true);
  const std::optional<std::vector<std::string>> stored = wrappingIoErrors([&] {
    // Anything but a regular file of a sensible size (a FIFO, a link to a device) holds
    // no values, and is replaced by the rewrite.
    const std::optional<std::string> text = platform::readRegularUtf8File(file, kMaxFileSize);
    if (!text) return std::optional<std::vector<std::string>>();
    return storedValues(*text, keyLine);
  });
  if (stored && wrappingIoErrors([&] { return validate(*stored); })) return *stored;

  std::vector<std::string> values = wrappingIoErrors([&] { return compute(); });
  std::string text = keyLine;
  text += '\n';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += '\n';
    text += Escaping::literalize(values[i], true);
  }
  wrappingIoErrors([&] {
    // The values can hold interpolated options: the folder and its files are the user's
    // alone. The output folder above is the build's and keeps the usual modes.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
    platform::createFolders(folder, 0700);
    platform::writeFileAtomically(file, text, platform::Durability::kDurable,
                                  platform::FileAccess::kOwnerOnly);
  });
  return values;
}

std::vector<std::string> cachedComputedValue0(constants::OutFolderMode mode, std::string_view name,
                                              std::string_view key, const ValueComputation& compute,
                                              const ValueValidator& validate) {
  return cachedComputedValue0(valueCacheFolder(".", constants::OutFiles::OutFiles(), mode), name,
                              key, compute, validate);
}

bool everyPathExists(const std::vector<std::string>& values) {
  return std::all_of(values.begin(), values.end(), namesExistingPath);
}

bool firstPathExists(const std::vector<std::string>& values) {
  return !values.empty() && namesExistingPath(values.front());
}

}  // namespace kelv::launcher::KelvProcessLauncher
