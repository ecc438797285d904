// Memory hints for large blocks that are filled once, such as the MIDI file's bytes and the
// notes: the pages of such a block written in ahead of the one who fills it, in a few large
// calls and in huge pages where the system allows them. Hints only: where the system has no
// such thing, the memory is left as it is, and nothing a block holds ever changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// Whole pages: [begin, end).
struct page_range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool empty() const { return end <= begin; }
};

// Keeps the whole pages inside [data, data + size) in small pages and returns them, where huge
// pages are the system's default: for blocks that grow a step at a time, whose pages are not
// written in ahead. A hint only.
page_range small_pages(const void* data, std::size_t size);

// Writes in the pages of [data, data + size), about to be filled, without changing what they
// hold: the first write to a page costs a fault, far more than filling it (on a virtual
// machine most of all), and one call for many pages costs less than a fault each. The block's
// whole huge pages are offered for huge pages first, which cost a fault per 2 MiB instead of
// per 4 KiB where the system allows them. The work goes a few megabytes at a time, and where
// one step stalls (a huge page the system has to find first), the rest of the block is left
// to small pages and to the filling: the step is the most it adds to a run.
void write_in(const void* data, std::size_t size);

// write_in() of each block on a thread of its own, beside a caller that fills the blocks from
// their start and would otherwise wait for work: the thread ends with the returned one, which
// waits for it. Below a megabyte in all, or where no thread can be had, nothing is done.
inline std::jthread write_in_aside(std::vector<std::span<const std::byte>> blocks) {
    std::size_t size = 0;
    for (std::span<const std::byte> b : blocks) size += b.size();
    if (size < (std::size_t(1) << 20)) return {};
    try {
        return std::jthread([blocks = std::move(blocks)] {
            for (std::span<const std::byte> b : blocks) write_in(b.data(), b.size());
        });
    } catch (const std::system_error&) {
        return {};
    }
}

} // namespace common
