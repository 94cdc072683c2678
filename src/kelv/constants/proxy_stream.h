// The daemon-to-client direction of a daemon connection: a stream of frames, each
// starting with one header byte h (read unsigned):
//   00         exit code: one more byte, the code 0 to 255; the last frame
//   01 to 7E   standard output chunk of h bytes
//   7F         heartbeat, nothing follows
//   80 to FF   standard error chunk of -(signed h) bytes: 128 (80) down to 1 (FF)
// The payload is raw bytes, passed on undecoded.
#pragma once

#include <atomic>
#include <mutex>
#include <span>

#include "platform/byte_stream.h"

namespace kelv::constants {

class ProxyStream {
 public:
  ProxyStream() = delete;

  // Reads frames from `source` until the exit-code frame, the end of the stream or the
  // first I/O error, writing each payload (under `lock`) to its destination and flushing
  // it. Ends by flushing both destinations under `lock`. One thread runs it; others read
  // the exit-code slot after that thread has ended.
  class Pumper {
   public:
    static constexpr std::size_t kPayloadBufferSize = 1024;

    Pumper(platform::InputStream& source, platform::OutputStream& out, platform::OutputStream& err,
           std::mutex& lock)
        : source_(source), out_(out), err_(err), lock_(lock) {}

    void run();

    // Whether an exit-code frame was read (tested before exitCode()).
    bool exitCodeSet() const { return exitCodeSet_.load(std::memory_order_acquire); }
    // 0 to 255, or -1 when the stream ended right after the exit-code header.
    int exitCode() const { return exitCode_; }

   private:
    void write(platform::OutputStream& destination, std::span<const std::byte> payload);

    platform::InputStream& source_;
    platform::OutputStream& out_;
    platform::OutputStream& err_;
    std::mutex& lock_;
    int exitCode_ = 0;
    std::atomic<bool> exitCodeSet_{false};
  };
};

}  // namespace kelv::constants
