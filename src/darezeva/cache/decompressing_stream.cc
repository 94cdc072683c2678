/*
 * Decodes gzip and xz data on demand: each read feeds bytes from an input window to zlib or
 * liblzma, which write straight into the caller's buffer. The window owns the source and is
 * refilled as its bytes run out, while the decoder state lives beside it from one read to the
 * next. Both readers loop until a round yields output, because a return of 0 is kept for the end
 * of the data. Gzip goes on to a following member, whereas xz stops after one stream.
 */
#include "darezeva/cache/decompressing_stream.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace darezeva::cache {
namespace {

// The unread part of a source's bytes, refilled from the source when used up.
class InputWindow {
 public:
  InputWindow(std::unique_ptr<platform::InputStream> source, std::size_t size)
      : source_(std::move(source)), buffer_(std::max<std::size_t>(size, 1)) {}

  // The pointer holds only until the next refill, which moves the unread bytes to the front.
  const std::byte* data() const { return buffer_.data() + begin_; }
  std::size_t size() const { return end_ - begin_; }
  bool sourceEnded() const { return ended_; }
  void consume(std::size_t count) { begin_ += count; }

  // Moves what is unread to the front and reads once more from the source; false when the
  // source has ended and nothing could be added.
  bool refill() {
    if (ended_) return false;
    // The old and new places may overlap, hence memmove and not memcpy.
    std::memmove(buffer_.data(), data(), size());
    end_ = size();
    begin_ = 0;
    if (end_ == buffer_.size()) return true;
    const std::size_t n = source_->read(std::span(buffer_).subspan(end_));
    if (n == 0) ended_ = true;
    end_ += n;
    return n > 0;
  }

 private:
  std::unique_ptr<platform::InputStream> source_;
  std::vector<std::byte> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// zlib counts in uInt, which can be narrower than size_t. A larger span is then offered only in
// part, and the rest is left for a later round.
template <class Int>
Int clampedSize(std::size_t size) {
  return static_cast<Int>(std::min<std::size_t>(size, std::numeric_limits<Int>::max()));
}

}  // namespace

struct GzipInputStream::State {
  enum class Phase { kMember, kBetweenMembers, kEnd };

  State(std::unique_ptr<platform::InputStream> source, std::size_t size)
      : input(std::move(source), size) {
    // 16 + window bits: gzip framing only, no raw or zlib data.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~State() { inflateEnd(&z); }

  // Whether the next bytes start another member; reads more when too few are there.
  bool anotherMemberFollows() {
    while (input.size() < 2 && input.refill()) {
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    return input.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
  }

  InputWindow input;
  // zlib's internal state points back to this struct, so it must keep its address; State is
  // therefore held through a pointer and not moved.
  z_stream z{};
  // Starting inside a member makes an empty source count as truncated data, not as empty output.
  Phase phase = Phase::kMember;
};

GzipInputStream::GzipInputStream(std::unique_ptr<platform::InputStream> source,
                                 std::size_t inputBufferSize)
    : state_(std::make_unique<State>(std::move(source), inputBufferSize)) {}

GzipInputStream::~GzipInputStream() = default;

std::size_t GzipInputStream::read(std::span<std::byte> buffer) {
  State& s = *state_;
  while (true) {
    if (s.phase == State::Phase::kEnd) return 0;
    // What follows a member is examined only on the round after it ended, so the member's last
    // bytes reach the caller before the source is read any further.
    if (s.phase == State::Phase::kBetweenMembers) {
      if (!s.anotherMemberFollows()) {
        s.phase = State::Phase::kEnd;
        return 0;
      }
      // Resetting keeps the gzip framing chosen at set-up and zlib's memory. The unread input is
      // in the window, not in z, so none of it is lost.
      inflateReset(&s.z);
      s.phase = State::Phase::kMember;
    }
    if (s.input.size() == 0 && !s.input.refill()) {
      throw TruncatedDataError("Unexpected end of gzip data");
    }
    const uInt available = clampedSize<uInt>(s.input.size());
    // The cast is there because zlib declares next_in without const; inflate does not write
    // through it.
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(s.input.data()));
    s.z.avail_in = available;
    s.z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    s.z.avail_out = clampedSize<uInt>(buffer.size());
    const uInt room = s.z.avail_out;
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    // zlib counts avail_in down to what it left over. With 100 bytes offered and 30 left, 70 are
    // consumed and the 30 are offered again next round.
    s.input.consume(available - s.z.avail_in);
    const std::size_t produced = room - s.z.avail_out;
    switch (rc) {
      case Z_OK:
      // Z_BUF_ERROR is not fatal in zlib: it says that no progress was possible this time, and the
      // loop goes round again.
      case Z_BUF_ERROR:
        break;
      case Z_STREAM_END:
        s.phase = State::Phase::kBetweenMembers;
        break;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        throw DataFormatError(std::string("Corrupt gzip data: ") +
                              (s.z.msg != nullptr ? s.z.msg : "unknown error"));
    }
    // A round may use up only header or trailer bytes. Returning its 0 would look like the end of
    // the data, so the loop continues.
    if (produced > 0) return produced;
  }
}

struct XzInputStream::State {
  State(std::unique_ptr<platform::InputStream> source, std::size_t size)
      : input(std::move(source), size) {
    // Flags of 0 leave out LZMA_CONCATENATED, so the decoder reports its end after the first
    // stream without looking for another.
    if (lzma_stream_decoder(&lzma, std::numeric_limits<std::uint64_t>::max(), 0) != LZMA_OK) {
      throw std::bad_alloc();
    }
  }
  ~State() { lzma_end(&lzma); }

  InputWindow input;
  // liblzma requires this initialiser before the first call on the struct.
  lzma_stream lzma = LZMA_STREAM_INIT;
  bool ended = false;
};

XzInputStream::XzInputStream(std::unique_ptr<platform::InputStream> source,
                             std::size_t inputBufferSize)
    : state_(std::make_unique<State>(std::move(source), inputBufferSize)) {}

XzInputStream::~XzInputStream() = default;

std::size_t XzInputStream::read(std::span<std::byte> buffer) {
  State& s = *state_;
  while (!s.ended) {
    // The result is ignored on purpose: once the source has ended, the decoder is still called
    // without input, so that it can hand out what it holds or report that data is missing.
    if (s.input.size() == 0) s.input.refill();
    const std::size_t available = s.input.size();
    s.lzma.next_in = reinterpret_cast<const std::uint8_t*>(s.input.data());
    s.lzma.avail_in = available;
    s.lzma.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    s.lzma.avail_out = buffer.size();
    // The source counts as ended only after a read of 0, and refills happen here only with an
    // empty window. No new input can thus appear after LZMA_FINISH, which liblzma forbids.
    const lzma_ret rc = lzma_code(&s.lzma, s.input.sourceEnded() ? LZMA_FINISH : LZMA_RUN);
    s.input.consume(available - s.lzma.avail_in);
    const std::size_t produced = buffer.size() - s.lzma.avail_out;
    switch (rc) {
      case LZMA_OK:
        break;
      case LZMA_STREAM_END:
        s.ended = true;
        break;
      // liblzma returns this only when two calls in a row make no progress, so truncated data
      // shows up one round after the input has run out.
      case LZMA_BUF_ERROR:
        throw TruncatedDataError("Unexpected end of xz data");
      case LZMA_MEM_ERROR:
        throw std::bad_alloc();
      case LZMA_FORMAT_ERROR:
        throw DataFormatError("Corrupt xz data: not in xz format");
      case LZMA_OPTIONS_ERROR:
        throw DataFormatError("Corrupt xz data: unsupported options");
      default:
        throw DataFormatError("Corrupt xz data");
    }
    if (produced > 0) return produced;
  }
  return 0;
}

}  // namespace darezeva::cache
