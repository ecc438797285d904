// The merge of a file's tracks into one stream, in (tick, track, file order) order.
#include "stream.hpp"

#include "../common/ahead.hpp"

namespace midi {

namespace {

constexpr stream::key at_end = ~stream::key(0);

stream::key key_of(const cursor& c, std::uint32_t track) {
    return c.done ? at_end : stream::key(std::uint64_t(c.next.tick)) << 32 | track;
}

// Plays the way of track w from its leaf up to the top again, its key having changed.
void replay(stream& s, std::uint32_t w) {
    const std::size_t n = s.keys.size();
    stream::key kw = s.keys[w];
    for (std::size_t node = (n + w) / 2; node > 0; node /= 2) {
        const std::uint32_t other = s.tree[node];
        const stream::key ko = s.keys[other];
        // Without branches: which of the two goes on is as good as random.
        const bool lost = ko < kw;
        s.tree[node] = lost ? w : other;
        w = lost ? other : w;
        kw = lost ? ko : kw;
    }
    s.tree[0] = w;
}

const std::string no_name;

} // namespace

stream open_stream(const file& f) {
    stream s;
    s.f = &f;
    const auto n = std::uint32_t(f.tracks.size());
    s.cursors.resize(n);
    s.keys.resize(n);
    for (std::uint32_t t = 0; t < n; ++t) {
        cursor& c = s.cursors[t];
        c.pos = f.tracks[t].begin;
        c.end = f.tracks[t].end;
        advance(f, c, t, no_name);
        s.keys[t] = key_of(c, t);
    }
    if (n == 0) return s;
    // The first matches, played from the leaves up: winners[m] won below node m.
    std::vector<std::uint32_t> winners(2 * std::size_t(n));
    s.tree.resize(n);
    for (std::uint32_t t = 0; t < n; ++t) winners[n + t] = t;
    for (std::size_t node = n - 1; node > 0; --node) {
        const std::uint32_t a = winners[2 * node], b = winners[2 * node + 1];
        const bool b_wins = s.keys[b] < s.keys[a];
        winners[node] = b_wins ? b : a;
        s.tree[node] = b_wins ? a : b;
    }
    s.tree[0] = winners[n == 1 ? n : 1];
    return s;
}

bool next(stream& s, event& out) {
    if (s.tree.empty()) return false;
    const std::uint32_t t = s.tree[0];
    if (s.keys[t] == at_end) return false;
    cursor& c = s.cursors[t];
    out = c.next;
    advance(*s.f, c, t, no_name);
    s.keys[t] = key_of(c, t);
    replay(s, t);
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
