/*
 * Converts text to zero-terminated bytes and back, dropping the zeros at the end and repairing
 * malformed UTF-8 on the way back.
 */
#include "darezeva/jniutils/c_string.h"

#include "platform/well_formed_utf8.h"

namespace darezeva::jniutils {

ByteString CString::toC(std::string_view text) {
  ByteString out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

std::optional<std::string> CString::fromC(const std::optional<ByteString>& bytes) {
  if (!bytes) return std::nullopt;
  std::size_t end = bytes->size();
  while (end > 0 && (*bytes)[end - 1] == 0) --end;
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), end);
  std::string repaired;
  // The returned string owns its text, independent of `bytes` and `repaired`.
  return std::string(platform::wellFormedUtf8(raw, repaired));
}

}  // namespace darezeva::jniutils
