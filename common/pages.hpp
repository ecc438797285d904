// Large blocks of memory offered to the kernel for huge pages. Filled a 4 KiB page at a time,
// a block of tens of megabytes costs thousands of page faults, which on a virtual machine take
// longer than filling it.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace common {

// Whole pages: [begin, end).
struct page_range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool empty() const { return end <= begin; }
};

// Offers the whole pages inside [data, data + size) for huge pages and returns them. A hint
// only: a kernel without huge pages, or another system, leaves the memory as it is.
inline page_range offer_huge_pages(const void* data, std::size_t size) {
    constexpr std::uintptr_t page = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    page_range r{(at + page - 1) & ~(page - 1), (at + size) & ~(page - 1)};
#ifdef __linux__
    if (!r.empty()) ::madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_HUGEPAGE);
#endif
    return r;
}

} // namespace common
