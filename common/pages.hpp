// Memory hints for large blocks. Filled a 4 KiB page at a time, a block of tens of megabytes
// costs thousands of page faults, which on a virtual machine take longer than filling it.
// Hints only: where the system has no such thing, the memory is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace common {

// Whole pages: [begin, end).
struct page_range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool empty() const { return end <= begin; }
};

// Offers the whole pages inside [data, data + size) for huge pages and returns them.
page_range offer_huge_pages(const void* data, std::size_t size);

// Maps the ranges in on a second thread, a step of each in turn, while the caller fills them
// at about the same pace; mapping a page changes nothing the caller sees. The thread stops
// when it is done or when the returned one is destroyed; where there is nothing to gain, no
// thread is started.
std::jthread map_ahead(std::vector<page_range> ranges);

} // namespace common
