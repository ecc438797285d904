// Memory hints for large blocks that are filled once, such as the MIDI file's bytes and the
// notes. Hints only: where the system has no such thing, the memory is left as it is.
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

// Keeps the whole pages inside [data, data + size) in small pages and returns them. A huge
// page is cleared whole when first touched: on a virtual machine whose host takes free memory
// back in such blocks, that stalls a run for tens of milliseconds at a time, and small pages
// never do. Where huge pages are the system's default, this keeps them off the block.
page_range small_pages(const void* data, std::size_t size);

// Maps the ranges in on a second thread, a step of each in turn, while the caller fills them
// at about the same pace: the system maps many pages in one call for less than it takes to
// fault them in one by one as they are first written. Mapping a page changes nothing the
// caller sees. The thread stops when it is done or when the returned one is destroyed; where
// there is nothing to gain, no thread is started.
std::jthread map_ahead(std::vector<page_range> ranges);

} // namespace common
