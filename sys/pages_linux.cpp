#include "pages.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {

namespace {

constexpr std::uintptr_t page = 4096;
constexpr std::uintptr_t huge_page = std::uintptr_t(2) << 20;

page_range whole(const void* data, std::size_t size, std::uintptr_t unit) {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    return {(at + unit - 1) & ~(unit - 1), (at + size) & ~(unit - 1)};
}

void advise(std::uintptr_t begin, std::uintptr_t end, int advice) {
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

// The time this thread has spent waiting for a processor so far, 0 where the system does not
// say: a step is stalled by the work the system does for it, not by other programs taking the
// processor meanwhile, which on a busy machine can take longer than the bound by itself.
std::chrono::nanoseconds waited() {
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) return {};
    // "<time running> <time waiting> <count>", in nanoseconds.
    const char* const end = text + n;
    const char* const gap = std::find(static_cast<const char*>(text), end, ' ');
    unsigned long long waiting = 0;
    if (gap == end || std::from_chars(gap + 1, end, waiting).ec != std::errc()) return {};
    return std::chrono::nanoseconds(waiting);
}

} // namespace

page_range small_pages(const void* data, std::size_t size) {
    const page_range r = whole(data, size, page);
    advise(r.begin, r.end, MADV_NOHUGEPAGE);
    return r;
}

void write_in(const void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    // A step of 8 MiB takes about a millisecond, 0.2 ms per huge page; one that takes 20 ms
    // has met a stall of the system's, such as a huge page that a virtual machine's host has to
    // back first, and a run should not meet more than one.
    constexpr std::uintptr_t step = std::uintptr_t(8) << 20;
    constexpr auto stalled = std::chrono::milliseconds(20);
    const page_range r = whole(data, size, page);
    const page_range huge = whole(data, size, huge_page);
    advise(huge.begin, huge.end, MADV_HUGEPAGE);
    for (std::uintptr_t at = r.begin; at < r.end; at += step) {
        const auto waited_before = waited();
        const auto start = std::chrono::steady_clock::now();
        advise(at, std::min(at + step, r.end), MADV_POPULATE_WRITE);
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > stalled && took - (waited() - waited_before) > stalled) {
            advise(std::max(at + step, huge.begin), huge.end, MADV_NOHUGEPAGE);
            return;
        }
    }
#else
    // Kernel headers without the call: the pages are taken as they are filled.
    (void)data;
    (void)size;
#endif
}

} // namespace sys
