// The warning of notes doubled by Note On events of velocity 0. The converter turns every Note
// On into a note, so a sequence that ends its notes with velocity-0 Note Ons gets each note
// twice on its lane: once where it starts and once where it ends. On such a channel's lanes
// the notes come in pairs, each pair's gap (the note's length) shorter than the rest until
// the next pair. The rule asks for all of it, so that ordinary rhythms seldom match:
// - the channel has at least min_pairs pairs and no long notes;
// - every lane of the channel holds an even number of notes, none two at one pulse;
// - in at least nine of ten pairs, the gap inside the pair is shorter than the gap to the
//   next pair (an even stream of notes has equal gaps and does not match).
#include "inner.hpp"

#include <algorithm>

namespace preview {

namespace {

inline constexpr std::size_t min_pairs = 8;

struct pairing {
    std::size_t pairs = 0, compared = 0, shorter = 0;
    bool broken = false;
};

// Pairs the notes of one lane (sorted by pulse) from its first note on.
void pair_lane(const chart& c, const std::uint32_t* first, std::size_t count, pairing& p) {
    if (count % 2 != 0) {
        p.broken = true;
        return;
    }
    for (std::size_t k = 0; k + 1 < count; k += 2) {
        double start = c.notes[first[k]].y, end = c.notes[first[k + 1]].y;
        if (end == start) {
            p.broken = true;
            return;
        }
        ++p.pairs;
        if (k + 2 < count) {
            ++p.compared;
            if (end - start < c.notes[first[k + 2]].y - end) ++p.shorter;
        }
    }
}

} // namespace

void check_doubled(const chart& c, collector& found, analysis& a) {
    for (std::uint32_t ch = 0; ch < c.channels.size(); ++ch) {
        const channel& chan = c.channels[ch];
        if (chan.count < 2 * min_pairs) continue;
        std::vector<std::uint32_t> order(chan.count);
        bool any_long = false;
        for (std::size_t i = 0; i < chan.count; ++i) {
            order[i] = chan.first + i;
            any_long = any_long || c.notes[order[i]].l > 0;
        }
        if (any_long) continue;
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            const note &p = c.notes[x], &q = c.notes[y];
            return p.lane != q.lane ? p.lane < q.lane : p.y != q.y ? p.y < q.y : x < y;
        });
        pairing p;
        for (std::size_t i = 0; i < order.size() && !p.broken;) {
            std::size_t j = i;
            while (j < order.size() && c.notes[order[j]].lane == c.notes[order[i]].lane) ++j;
            pair_lane(c, order.data() + i, j - i, p);
            i = j;
        }
        if (p.broken || p.pairs < min_pairs || p.shorter * 10 < p.compared * 9) continue;
        std::uint32_t first = *std::min_element(order.begin(), order.end(), [&](auto x, auto y) {
            return c.notes[x].y < c.notes[y].y;
        });
        found.add({kind::doubled, c.notes[first].y, c.notes[first].lane, ch, first,
                   std::to_string(p.pairs)});
        // The second note of each pair is the one the velocity-0 event made.
        for (std::size_t k = 1; k < order.size(); k += 2) a.marks[order[k]] |= mark_finding;
    }
}

} // namespace preview
