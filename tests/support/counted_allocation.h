#pragma once

// Replaces every global allocation function of the program that links
// counted_allocation.cc with one on malloc and free that counts the allocations made.
// Never part of test_support: a program opts in by listing the source itself.

namespace test_support {

// The number of allocations made through the replaced allocation functions so far.
[[nodiscard]] long allocationCount() noexcept;

}  // namespace test_support
