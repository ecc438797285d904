#include "pages.hpp"

#include <algorithm>
#include <sys/mman.h>

namespace common {

namespace {

constexpr std::uintptr_t page = 4096;

} // namespace

page_range small_pages(const void* data, std::size_t size) {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    page_range r{(at + page - 1) & ~(page - 1), (at + size) & ~(page - 1)};
    if (!r.empty()) ::madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_NOHUGEPAGE);
    return r;
}

std::jthread map_ahead(std::vector<page_range> ranges) {
#ifdef MADV_POPULATE_WRITE
    if (ranges.empty()) return {};
    return std::jthread([ranges = std::move(ranges)](std::stop_token stop) {
        constexpr std::uintptr_t step = std::uintptr_t(2) << 20;
        for (std::uintptr_t at = 0; !stop.stop_requested(); at += step) {
            bool more = false;
            for (const page_range& r : ranges) {
                if (r.end - r.begin <= at) continue;
                more = true;
                ::madvise(reinterpret_cast<void*>(r.begin + at),
                          std::min(step, r.end - r.begin - at), MADV_POPULATE_WRITE);
            }
            if (!more) break;
        }
    });
#else
    // Kernel headers without the call: the pages are taken as they are filled.
    (void)ranges;
    return {};
#endif
}

} // namespace common
