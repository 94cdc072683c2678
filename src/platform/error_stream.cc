/*
 * Builds an output stream whose buffer has no put area, so single characters arrive through
 * overflow and runs through xsputn, both going straight to writeAll.
 */
#include "platform/error_stream.h"

#include <unistd.h>

#include <streambuf>
#include <string_view>

#include "platform/fd_io.h"

namespace platform {
namespace {

// Hands every byte to the descriptor at once (no buffer to flush).
class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    // An eof argument carries no byte to write; returning anything but eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return writeAll(fd_, std::string_view(&byte, 1)) == 0 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // A failure reports 0 even when some of the bytes already went out.
    return writeAll(fd_, std::string_view(s, static_cast<std::size_t>(n))) == 0 ? n : 0;
  }

 private:
  int fd_;
};

}  // namespace

std::ostream& standardErrorStream() {
  // Never deleted, so static destructors can still write through it at exit.
  static auto* const buffer = new DescriptorBuffer(STDERR_FILENO);
  static auto* const stream = new std::ostream(buffer);
  return *stream;
}

}  // namespace platform
