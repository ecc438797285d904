/*
 * Keeps a block's whole pages out of huge pages through madvise.
 */
#include "pages.hpp"

#include <sys/mman.h>

namespace common {

page_range small_pages(const void* data, std::size_t size) {
    constexpr std::uintptr_t page = pages_ahead::page;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up and end down, sparing neighbours' pages; the masks need a power-of-two page.
    page_range r{(at + page - 1) & ~(page - 1), (at + size) & ~(page - 1)};
    if (!r.empty()) ::madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_NOHUGEPAGE);
    return r;
}

} // namespace common
