// The memory functions expat allocates with under both XML parses. Internal to this folder.
//
// A document makes expat allocate one small record per distinct element and attribute
// name, and a reset of the parser frees them all again, so that every document of a
// thread allocates and frees the same few dozen small blocks. Blocks up to kSmallBlock
// bytes come from, and go back to, a list kept per thread; larger ones, and every
// reallocation that outgrows a small block, are the system allocator's. Each block
// carries a header that says which it is, so any thread may free any block.
#pragma once

#include <expat.h>

#include <cstddef>

namespace darezeva::core::compatibility {

class ExpatMemory {
 public:
  // The largest request served from a thread's list.
  static constexpr std::size_t kSmallBlock = 48;
  // The most small blocks a thread's list keeps; more are given back to the system.
  static constexpr std::size_t kMaxKeptBlocks = 4096;

  // The suite to create parsers with (XML_ParserCreate_MM). Its functions behave as
  // malloc, realloc and free do: a null pointer on failure, free of null does nothing,
  // realloc of null allocates, a failed realloc leaves the block as it was.
  [[nodiscard]] static const XML_Memory_Handling_Suite& suite() noexcept;

  // Gives the calling thread's kept blocks back to the system.
  static void releaseKeptBlocks() noexcept;
  // How many small blocks the calling thread's list holds.
  [[nodiscard]] static std::size_t keptBlocks() noexcept;
};

}  // namespace darezeva::core::compatibility
