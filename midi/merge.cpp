// The merge of a file's tracks into one stream, in (tick, track, file order) order.
#include "stream.hpp"

#include "../common/ahead.hpp"

#include <algorithm>

namespace midi {

namespace {

// Heap order: the earliest tick first, and the earlier track among equal ticks.
bool later(const stream::slot& a, const stream::slot& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
}

// Moves the top slot down to its place; the rest of the heap is in order.
void sift_down(std::vector<stream::slot>& heap) {
    const std::size_t n = heap.size();
    if (n < 2) return;
    const stream::slot top = heap[0];
    std::size_t i = 0;
    for (;;) {
        std::size_t least = 2 * i + 1;
        if (least >= n) break;
        if (least + 1 < n && later(heap[least], heap[least + 1])) ++least;
        if (!later(top, heap[least])) break;
        heap[i] = heap[least];
        i = least;
    }
    heap[i] = top;
}

const std::string no_name;

} // namespace

stream open_stream(const file& f) {
    stream s;
    s.f = &f;
    s.cursors.resize(f.tracks.size());
    for (std::uint32_t t = 0; t < f.tracks.size(); ++t) {
        cursor& c = s.cursors[t];
        c.pos = f.tracks[t].begin;
        c.end = f.tracks[t].end;
        advance(f, c, t, no_name);
        if (!c.done) s.heap.push_back({c.next.tick, t});
    }
    // The tracks come in order, so the slots that start at the same tick are in heap order
    // already; a stable sort puts the rest in order as well.
    std::stable_sort(s.heap.begin(), s.heap.end(),
                     [](const stream::slot& a, const stream::slot& b) { return a.tick < b.tick; });
    return s;
}

bool next(stream& s, event& out) {
    if (s.heap.empty()) return false;
    std::uint32_t t = s.heap.front().track;
    cursor& c = s.cursors[t];
    out = c.next;
    advance(*s.f, c, t, no_name);
    if (c.done) {
        s.heap.front() = s.heap.back();
        s.heap.pop_back();
    } else {
        s.heap.front().tick = c.next.tick;
    }
    sift_down(s.heap);
    return true;
}

void for_each_batch(const file& f, const std::function<void(std::span<const event>)>& take) {
    constexpr std::size_t batch = 4096;
    stream s = open_stream(f);
    // Below this size the second thread costs more than it saves.
    const bool ahead = f.bytes.size() >= (std::size_t(1) << 16) && common::two_cores();
    common::batches<event, batch>(
        ahead,
        [&](event* out) {
            std::size_t n = 0;
            while (n < batch && next(s, out[n])) ++n;
            return n;
        },
        take);
}

std::vector<event> merged(const file& f) {
    std::vector<event> out;
    stream s = open_stream(f);
    event e;
    while (next(s, e)) out.push_back(e);
    return out;
}

} // namespace midi
