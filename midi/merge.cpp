// The merge of a file's tracks into one stream, in (tick, track, file order) order.
#include "merge.hpp"

#include "ahead.hpp"

#include <algorithm>
#include <bit>

namespace midi {

namespace {

const std::string no_name;

template <class Key> Key key_of(const cursor& c, std::uint32_t track, unsigned shift) {
    return c.done ? ~Key(0) : Key(std::uint64_t(c.next.tick)) << shift | track;
}

template <class Key> std::vector<Key>& keys_of(stream& s);
template <> std::vector<std::uint64_t>& keys_of(stream& s) {
    return s.keys;
}
template <> std::vector<stream::wide_key>& keys_of(stream& s) {
    return s.wide_keys;
}

// Plays the way of track w from its leaf up to the top again, its key having changed.
template <class Key> void replay(stream& s, std::uint32_t w) {
    const std::vector<Key>& keys = keys_of<Key>(s);
    Key kw = keys[w];
    for (std::size_t node = (keys.size() + w) / 2; node > 0; node /= 2) {
        const std::uint32_t other = s.tree[node];
        const Key ko = keys[other];
        // Without branches: which of the two goes on is as good as random.
        const bool lost = ko < kw;
        s.tree[node] = lost ? w : other;
        w = lost ? other : w;
        kw = lost ? ko : kw;
    }
    s.tree[0] = w;
}

// The first matches, played from the leaves up: winners[m] won below node m.
template <class Key> void play_first(stream& s) {
    const std::vector<Key>& keys = keys_of<Key>(s);
    const std::size_t n = keys.size();
    std::vector<std::uint32_t> winners(2 * n);
    s.tree.resize(n);
    for (std::size_t t = 0; t < n; ++t) winners[n + t] = std::uint32_t(t);
    for (std::size_t node = n - 1; node > 0; --node) {
        const std::uint32_t a = winners[2 * node], b = winners[2 * node + 1];
        const bool b_wins = keys[b] < keys[a];
        winners[node] = b_wins ? b : a;
        s.tree[node] = b_wins ? a : b;
    }
    s.tree[0] = winners[n == 1 ? n : 1];
}

template <class Key> bool step(stream& s, event& out) {
    std::vector<Key>& keys = keys_of<Key>(s);
    const std::uint32_t t = s.tree[0];
    if (keys[t] == ~Key(0)) return false;
    cursor& c = s.cursors[t];
    out = c.next;
    advance(*s.f, c, t, no_name);
    const Key key = key_of<Key>(c, t, s.shift);
    // The track's next event on the same tick still wins every match: a chord in one track.
    if (key == keys[t]) return true;
    keys[t] = key;
    replay<Key>(s, t);
    return true;
}

} // namespace

stream open_stream(const file& f) {
    stream s;
    s.f = &f;
    const auto n = std::uint32_t(f.tracks.size());
    if (n == 0) return s;
    s.shift = std::max(1u, unsigned(std::bit_width(n - 1)));
    // A key of all ones is kept for the end; the last track's key at the latest tick must stay
    // below it.
    s.wide = std::uint64_t(f.end_tick) >= (std::uint64_t(1) << (64 - s.shift)) - 1;
    s.cursors.resize(n);
    (s.wide ? s.wide_keys.resize(n) : s.keys.resize(n));
    for (std::uint32_t t = 0; t < n; ++t) {
        cursor& c = s.cursors[t];
        c.pos = f.tracks[t].begin;
        c.end = f.tracks[t].end;
        advance(f, c, t, no_name);
        if (s.wide)
            s.wide_keys[t] = key_of<stream::wide_key>(c, t, s.shift);
        else
            s.keys[t] = key_of<std::uint64_t>(c, t, s.shift);
    }
    s.wide ? play_first<stream::wide_key>(s) : play_first<std::uint64_t>(s);
    return s;
}

bool next(stream& s, event& out) {
    if (s.tree.empty()) return false;
    return s.wide ? step<stream::wide_key>(s, out) : step<std::uint64_t>(s, out);
}

void for_each_batch(const file& f, const batch_fn& take) {
    constexpr std::size_t batch = 4096;
    stream s = open_stream(f);
    // Below this size the second thread costs more than it saves.
    const bool ahead = f.bytes.size() >= (std::size_t(1) << 16) && midi::two_cores();
    midi::batches<event, batch>(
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
