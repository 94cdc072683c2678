#include "darezeva/core/compatibility/expat_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace darezeva::core::compatibility {
namespace {

// Every block starts with this header; the caller's bytes follow it. The header's size
// keeps the bytes as aligned as the system allocator's block.
struct alignas(16) Header {
  // Whether the block is a small one (kSmallBlock bytes), which goes back to a list.
  bool small;
};
constexpr std::size_t kHeader = sizeof(Header);
static_assert(kHeader == 16);

// A small block on a thread's list: its header, then the link where the bytes were.
struct KeptBlock {
  Header header;
  KeptBlock* next;
};
static_assert(sizeof(KeptBlock) <= kHeader + ExpatMemory::kSmallBlock);

// The small blocks a thread keeps. Plain data, so that it is never destroyed before the
// last parser of its thread is freed; the thread's kept parser gives the blocks back
// (releaseKeptBlocks) when it is freed at the thread's end.
struct ThreadBlocks {
  KeptBlock* head;
  std::size_t count;
};
constinit thread_local ThreadBlocks threadBlocks{nullptr, 0};

Header* headerOf(void* bytes) noexcept {
  return reinterpret_cast<Header*>(static_cast<unsigned char*>(bytes) - kHeader);
}

void* bytesOf(void* block) noexcept { return static_cast<unsigned char*>(block) + kHeader; }

void* allocate(std::size_t size) {
  if (size <= ExpatMemory::kSmallBlock) {
    ThreadBlocks& blocks = threadBlocks;
    if (KeptBlock* kept = blocks.head) {
      blocks.head = kept->next;
      --blocks.count;
      return bytesOf(kept);
    }
    void* block = std::malloc(kHeader + ExpatMemory::kSmallBlock);
    if (block == nullptr) return nullptr;
    ::new (block) Header{true};
    return bytesOf(block);
  }
  if (size > SIZE_MAX - kHeader) return nullptr;
  void* block = std::malloc(kHeader + size);
  if (block == nullptr) return nullptr;
  ::new (block) Header{false};
  return bytesOf(block);
}

void release(void* bytes) {
  if (bytes == nullptr) return;
  Header* header = headerOf(bytes);
  ThreadBlocks& blocks = threadBlocks;
  if (header->small && blocks.count < ExpatMemory::kMaxKeptBlocks) {
    auto* kept = reinterpret_cast<KeptBlock*>(header);
    kept->next = blocks.head;
    blocks.head = kept;
    ++blocks.count;
    return;
  }
  std::free(header);
}

void* reallocate(void* bytes, std::size_t size) {
  if (bytes == nullptr) return allocate(size);
  Header* header = headerOf(bytes);
  if (header->small) {
    if (size <= ExpatMemory::kSmallBlock) return bytes;
    void* grown = allocate(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, bytes, ExpatMemory::kSmallBlock);
    release(bytes);
    return grown;
  }
  if (size > SIZE_MAX - kHeader) return nullptr;
  void* block = std::realloc(header, kHeader + size);
  return block == nullptr ? nullptr : bytesOf(block);
}

constexpr XML_Memory_Handling_Suite kSuite{&allocate, &reallocate, &release};

}  // namespace

const XML_Memory_Handling_Suite& ExpatMemory::suite() noexcept { return kSuite; }

void ExpatMemory::releaseKeptBlocks() noexcept {
  ThreadBlocks& blocks = threadBlocks;
  while (KeptBlock* kept = blocks.head) {
    blocks.head = kept->next;
    std::free(kept);
  }
  blocks.count = 0;
}

std::size_t ExpatMemory::keptBlocks() noexcept { return threadBlocks.count; }

}  // namespace darezeva::core::compatibility
