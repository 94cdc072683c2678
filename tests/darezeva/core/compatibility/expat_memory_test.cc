/*
 * Exercises the memory functions offered to the Expat parser through its suite of malloc, realloc
 * and free pointers. Blocks of up to kSmallBlock bytes are kept on a list when freed and served
 * again, up to a limit, while larger ones are not kept. The list outlives a single test, so the
 * tests release it before they count blocks.
 */
#include "darezeva/core/compatibility/expat_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace darezeva::core::compatibility {
namespace {

const XML_Memory_Handling_Suite& suite = ExpatMemory::suite();

// Fills `size` bytes at `p` with a pattern of `seed`, and checks them.
void fill(void* p, std::size_t size, unsigned seed) {
  // Byte i is seed + 7i cut to eight bits, so seed 3 gives 3, 10, 17. A size of 0 touches nothing,
  // and p may then be null.
  auto* bytes = static_cast<unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}
bool holds(const void* p, std::size_t size, unsigned seed) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  }
  return true;
}

TEST(ExpatMemory, BlocksOfEverySizeAreAlignedDistinctAndHoldTheirBytes) {
  ExpatMemory::releaseKeptBlocks();
  const std::size_t sizes[] = {0,
                               1,
                               8,
                               24,
                               40,
                               ExpatMemory::kSmallBlock - 1,
                               ExpatMemory::kSmallBlock,
                               ExpatMemory::kSmallBlock + 1,
                               64,
                               4096,
                               1 << 20};
  // Blocks freed in one round can be served in the next, so later rounds also check reused memory.
  for (int round = 0; round < 3; ++round) {
    std::vector<void*> blocks;
    for (const std::size_t size : sizes) {
      for (int copy = 0; copy < 4; ++copy) {
        void* p = suite.malloc_fcn(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
        // The seed is the block's index, so blocks that overlap would spoil each other's pattern.
        fill(p, size, static_cast<unsigned>(blocks.size()));
        blocks.push_back(p);
      }
    }
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    std::size_t i = 0;
    for (const std::size_t size : sizes) {
      for (int copy = 0; copy < 4; ++copy, ++i) {
        EXPECT_TRUE(holds(blocks[i], size, static_cast<unsigned>(i))) << size;
      }
    }
    for (void* p : blocks) suite.free_fcn(p);
  }
  ExpatMemory::releaseKeptBlocks();
}

TEST(ExpatMemory, FreedSmallBlocksAreServedAgainUpToTheKeptLimit) {
  ExpatMemory::releaseKeptBlocks();
  void* small = suite.malloc_fcn(ExpatMemory::kSmallBlock);
  void* large = suite.malloc_fcn(ExpatMemory::kSmallBlock + 1);
  suite.free_fcn(small);
  suite.free_fcn(large);
  EXPECT_EQ(ExpatMemory::keptBlocks(), 1u);
  // A request for 1 byte takes the kept block of kSmallBlock bytes, so these two sizes share one
  // list.
  EXPECT_EQ(suite.malloc_fcn(1), small);
  EXPECT_EQ(ExpatMemory::keptBlocks(), 0u);
  suite.free_fcn(small);

  // Ten more than the list may hold; after all are freed the count must stop at the limit.
  std::vector<void*> blocks(ExpatMemory::kMaxKeptBlocks + 10);
  for (void*& p : blocks) p = suite.malloc_fcn(8);
  for (void* p : blocks) suite.free_fcn(p);
  EXPECT_EQ(ExpatMemory::keptBlocks(), ExpatMemory::kMaxKeptBlocks);
  ExpatMemory::releaseKeptBlocks();
  EXPECT_EQ(ExpatMemory::keptBlocks(), 0u);
  // Freeing nothing keeps nothing.
  suite.free_fcn(nullptr);
  EXPECT_EQ(ExpatMemory::keptBlocks(), 0u);
}

TEST(ExpatMemory, ReallocationKeepsTheBytesAcrossBothKindsOfBlock) {
  ExpatMemory::releaseKeptBlocks();
  struct Case {
    std::size_t from;
    std::size_t to;
  };
  const Case cases[] = {
      {0, 16},  // from null
      {8, 40},
      {40, 8},
      {24, ExpatMemory::kSmallBlock},
      {24, ExpatMemory::kSmallBlock + 1},
      {ExpatMemory::kSmallBlock, 1000},
      {1000, 100000},
      {100000, 100},
      {100, 20},  // a large block stays large, even when it shrinks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    void* p = c.from == 0 ? nullptr : suite.malloc_fcn(c.from);
    fill(p, c.from, 3);
    void* q = suite.realloc_fcn(p, c.to);
    ASSERT_NE(q, nullptr);
    // Only the shorter of the two sizes has to survive: 40 to 8 checks 8 bytes, and so does 8 to
    // 40.
    EXPECT_TRUE(holds(q, std::min(c.from, c.to), 3));
    fill(q, c.to, 5);
    EXPECT_TRUE(holds(q, c.to, 5));
    suite.free_fcn(q);
  }
  // Growing a small block past its size gives the small one back to the list.
  ExpatMemory::releaseKeptBlocks();
  void* p = suite.malloc_fcn(8);
  void* q = suite.realloc_fcn(p, ExpatMemory::kSmallBlock + 1);
  EXPECT_EQ(ExpatMemory::keptBlocks(), 1u);
  // Here p serves as an address to compare with: its block went back to the list when the bytes
  // moved to q.
  EXPECT_EQ(suite.malloc_fcn(8), p);
  suite.free_fcn(p);
  suite.free_fcn(q);
  // Sizes no block can have fail as the system allocator fails.
  EXPECT_EQ(suite.malloc_fcn(SIZE_MAX - 4), nullptr);
  void* r = suite.malloc_fcn(100);
  // A failed realloc leaves the old block valid and still owned by the caller, so r is filled,
  // checked and freed afterwards.
  EXPECT_EQ(suite.realloc_fcn(r, SIZE_MAX - 4), nullptr);
  fill(r, 100, 9);
  EXPECT_TRUE(holds(r, 100, 9));
  suite.free_fcn(r);
  ExpatMemory::releaseKeptBlocks();
}

TEST(ExpatMemory, ABlockMadeOnOneThreadIsFreedOnAnother) {
  std::vector<void*> blocks;
  std::thread maker([&] {
    for (int i = 0; i < 100; ++i) blocks.push_back(suite.malloc_fcn(i % 2 == 0 ? 16 : 500));
  });
  maker.join();
  // Emptying the list first makes the count below come from these frees alone: of 100 blocks the
  // 50 with even i have 16 bytes and are kept, the 500-byte ones are not.
  ExpatMemory::releaseKeptBlocks();
  for (void* p : blocks) suite.free_fcn(p);
  EXPECT_EQ(ExpatMemory::keptBlocks(), 50u);
  ExpatMemory::releaseKeptBlocks();
}

}  // namespace
}  // namespace darezeva::core::compatibility
