#include "kelv/constants/proxy_stream.h"

#include <array>
#include <cstdint>
#include <exception>

namespace kelv::constants {

void ProxyStream::Pumper::write(platform::OutputStream& destination,
                                std::span<const std::byte> payload) {
  std::lock_guard guard(lock_);
  destination.write(payload);
  destination.flush();
}

void ProxyStream::Pumper::run() {
  std::array<std::byte, kPayloadBufferSize> buffer{};
  try {
    for (;;) {
      int header = source_.readByte();
      if (header < 0) break;
      if (header == 0) {
        exitCode_ = source_.readByte();
        exitCodeSet_.store(true, std::memory_order_release);
        break;
      }
      if (header == 127) continue;  // heartbeat
      auto s = static_cast<std::int8_t>(header);
      bool toOut = s > 0;
      std::size_t n = toOut ? static_cast<std::size_t>(s) : static_cast<std::size_t>(-int(s));
      std::size_t have = 0;
      while (have < n) {
        std::size_t got = source_.read(std::span(buffer).subspan(have, n - have));
        if (got == 0) break;
        have += got;
      }
      // A payload cut short by the end of the stream is dropped whole; the next read
      // sees the end.
      if (have < n) continue;
      write(toOut ? out_ : err_, std::span(buffer).first(n));
    }
  } catch (const std::exception&) {
    // A broken connection or destination ends the relay; what was written stays.
  }
  std::lock_guard guard(lock_);
  try {
    out_.flush();
  } catch (const std::exception&) {
  }
  try {
    err_.flush();
  } catch (const std::exception&) {
  }
}

}  // namespace kelv::constants
