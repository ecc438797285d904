// Memory hints for large blocks that are filled once, such as the MIDI file's bytes and the
// notes, and the first writes of such a block's pages done ahead of the one who fills it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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
// never do. Where huge pages are the system's default, this keeps them off the block. A hint
// only: where the system has no such thing, the memory is left as it is.
page_range small_pages(const void* data, std::size_t size);

// Writes each page of a block once, in order, ahead of the one who fills the block from its
// start: the first write to a page costs far more than filling it (on a virtual machine most
// of all), and a thread with time to spare can take that cost off the filling one. Only bytes
// of the block are written, and only where nobody else writes yet: the caller must know that
// the filling has not reached the pages it asks for.
class pages_ahead {
  public:
    static constexpr std::uintptr_t page = 4096;

    pages_ahead() = default;
    pages_ahead(const void* data, std::size_t size)
        : next_(reinterpret_cast<std::uintptr_t>(data)), end_(next_ + size) {}

    // Writes the pages that hold the block's bytes below `end`, those not written yet; with
    // `write` false, leaves them to the filling.
    void reach(const void* end, bool write = true) {
        const auto to = std::min(reinterpret_cast<std::uintptr_t>(end), end_);
        for (; next_ < to; next_ = (next_ & ~(page - 1)) + page)
            if (write) *reinterpret_cast<volatile unsigned char*>(next_) = 0;
    }

  private:
    std::uintptr_t next_ = 0; // the first byte of the block on a page not written yet
    std::uintptr_t end_ = 0;
};

} // namespace common
