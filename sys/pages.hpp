// Memory hints for large blocks that are filled once, such as the MIDI file's bytes and the
// notes. Hints only: where the system has no such thing, the memory is left as it is, and
// nothing a block holds ever changes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// Whole pages: [begin, end).
struct page_range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool empty() const { return end <= begin; }
};

// Keeps the whole pages inside [data, data + size) in small pages and returns them, where huge
// pages are the system's default: for blocks that may not be filled to their end, such as the
// notes' room, reserved for every Note On where some become no note, in which a huge page
// would take 2 MiB of memory for its first byte. A hint only.
page_range small_pages(const void* data, std::size_t size);

// Writes in the pages of [data, data + size), about to be filled to its end, without changing
// what they hold (a page written in is memory taken, whether it is filled or not): the first write
// to a page costs a fault, far more than filling it (on a virtual machine most of all), and one
// call for many pages costs less than a fault each. The block's whole huge pages are offered for
// huge pages first, which cost a fault per 2 MiB instead of per 4 KiB where the system allows them.
// The work goes a few megabytes at a time, and where one step stalls (a huge page the system has to
// find first), the rest of the block is left to small pages and to the filling: the step is the
// most it adds to a run.
void write_in(const void* data, std::size_t size);

} // namespace sys
