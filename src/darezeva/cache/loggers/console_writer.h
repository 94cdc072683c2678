// The console logger's writer: a buffer over a byte stream, safe to share between the
// threads that report events and the redraw thread.
#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "platform/byte_stream.h"

namespace darezeva::cache::loggers {

// Each write and each flush is made under one lock, so what one call writes is never
// interleaved with another thread's; bytes reach the sink when the buffer fills or on
// flush. Errors of the sink reach the caller.
class ConsoleWriter final : public platform::OutputStream {
 public:
  explicit ConsoleWriter(std::shared_ptr<platform::OutputStream> sink)
      : sink_(std::move(sink)), buffer_(*sink_) {}

  void write(std::span<const std::byte> bytes) override {
    std::lock_guard lock(mutex_);
    buffer_.write(bytes);
  }
  using platform::OutputStream::write;
  void flush() override {
    std::lock_guard lock(mutex_);
    buffer_.flush();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<platform::OutputStream> sink_;
  platform::BufferedOutputStream buffer_;
};

}  // namespace darezeva::cache::loggers
