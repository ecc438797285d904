// The warning of notes doubled by Note On events of velocity 0. The converter turns every Note
// On into a note, so a sequence that ends its notes with velocity-0 Note Ons gets each note
// twice on its lane: once where it starts and once where it ends. Every channel of such a
// sequence is doubled alike, so the rule looks at the channel and at the chart:
// - on every lane of the channel the notes pair up from the start, the earliest open note
//   ending first, with none left open (at one pulse a lane's notes first end open notes, the
//   rest start new ones); the channel has at least min_pairs pairs and no long notes;
// - the pairs look like notes and their ends in one of four ways: the starts on the beat grid
//   (16ths and 16th triplets) with the ends off it (a sequencer's gate), the ends mostly where
//   the lane's next note starts (legato), the length inside nine pairs in ten shorter than the
//   rest up to the lane's next note (staccato), or, on three lanes or more, the end mostly at
//   the channel's very next pulse after its start (a melody or chords, one after the other);
// - four in five of the chart's channels of min_pairs pairs or more pair up.
// Plain notes seldom do all of it (an even stream, a swing, chords of changing size), so the
// warning is a strong hint, not a proof.
#include "inner.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace preview {

namespace {

inline constexpr std::size_t min_pairs = 8;

struct pairing {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs; // the notes of each pair
    bool broken = false;
};

// Pairs the notes of one lane, `lane` sorted by pulse.
void pair_lane(const chart& c, std::span<const std::uint32_t> lane, pairing& p) {
    std::deque<std::uint32_t> open;
    for (std::size_t i = 0; i < lane.size();) {
        std::size_t j = i;
        while (j < lane.size() && c.notes[lane[j]].y == c.notes[lane[i]].y) ++j;
        const std::size_t ends = std::min(open.size(), j - i);
        for (std::size_t k = 0; k < ends; ++k) {
            p.pairs.emplace_back(open.front(), lane[i + k]);
            open.pop_front();
        }
        for (std::size_t k = i + ends; k < j; ++k) open.push_back(lane[k]);
        i = j;
    }
    p.broken = p.broken || !open.empty();
}

// Whether a pulse is on the grid of 16th notes or of 16th-note triplets.
bool on_grid(double y, double resolution) {
    return std::fmod(y * 4, resolution) == 0 || std::fmod(y * 6, resolution) == 0;
}

// How the pairs look, counted.
struct shape {
    std::size_t cut = 0, uncut = 0;        // start on the grid and end off it, or the other way
    std::size_t legato = 0;                // ends where a pair of the lane starts
    std::size_t compared = 0, shorter = 0; // pairs with a next start, shorter than the rest
    std::size_t adjacent = 0;              // ends at the channel's next pulse after the start
};

bool looks_doubled(const shape& s, std::size_t pairs, std::size_t lanes) {
    return (s.cut * 10 >= pairs * 3 && s.cut >= 3 * s.uncut) || s.legato * 2 >= pairs ||
           (s.compared && s.shorter * 10 >= s.compared * 9) ||
           (lanes >= 3 && s.adjacent * 10 >= pairs * 7);
}

struct channel_result {
    bool eligible = false, paired = false, doubled = false;
    pairing p;
};

channel_result judge(const chart& c, const channel& chan) {
    channel_result r;
    if (chan.count < 2 * min_pairs) return r;
    std::vector<std::uint32_t> order(chan.count);
    for (std::size_t i = 0; i < chan.count; ++i) {
        order[i] = std::uint32_t(chan.first + i);
        if (c.notes[order[i]].l > 0) return r;
    }
    r.eligible = true;
    const auto y = [&](std::uint32_t n) { return c.notes[n].y; };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const note &p = c.notes[a], &q = c.notes[b];
        return p.lane != q.lane ? p.lane < q.lane : p.y != q.y ? p.y < q.y : a < b;
    });
    std::vector<double> pulses;
    for (std::uint32_t n : order) pulses.push_back(y(n));
    std::sort(pulses.begin(), pulses.end());
    pulses.erase(std::unique(pulses.begin(), pulses.end()), pulses.end());
    const double resolution = preview::pulses(c.head);
    shape s;
    std::size_t key_lanes = 0;
    for (std::size_t i = 0; i < order.size() && !r.p.broken;) {
        std::size_t j = i;
        while (j < order.size() && c.notes[order[j]].lane == c.notes[order[i]].lane) ++j;
        key_lanes += c.notes[order[i]].lane > 0;
        const std::size_t first = r.p.pairs.size();
        pair_lane(c, std::span(order).subspan(i, j - i), r.p);
        std::vector<double> starts;
        for (std::size_t k = first; k < r.p.pairs.size(); ++k)
            starts.push_back(y(r.p.pairs[k].first));
        for (std::size_t k = first; k < r.p.pairs.size(); ++k) {
            const double start = y(r.p.pairs[k].first), end = y(r.p.pairs[k].second);
            const bool a = on_grid(start, resolution), b = on_grid(end, resolution);
            s.cut += a && !b;
            s.uncut += !a && b;
            s.adjacent += *std::upper_bound(pulses.begin(), pulses.end(), start) == end;
            const auto next = std::lower_bound(starts.begin(), starts.end(), end);
            if (next == starts.end()) continue;
            if (*next == end) {
                ++s.legato;
            } else {
                ++s.compared;
                s.shorter += end - start < *next - end;
            }
        }
        i = j;
    }
    r.paired = !r.p.broken && r.p.pairs.size() >= min_pairs;
    r.doubled = r.paired && looks_doubled(s, r.p.pairs.size(), key_lanes);
    return r;
}

} // namespace

void check_doubled(const chart& c, collector& found, analysis& a) {
    std::vector<channel_result> results;
    std::size_t eligible = 0, paired = 0;
    for (const channel& chan : c.channels) {
        results.push_back(judge(c, chan));
        eligible += results.back().eligible;
        paired += results.back().paired;
    }
    // A sequence ends all of its notes one way: most of its channels pair up.
    if (paired * 5 < eligible * 4) return;
    for (std::uint32_t ch = 0; ch < results.size(); ++ch) {
        const channel_result& r = results[ch];
        if (!r.doubled) continue;
        std::uint32_t first = r.p.pairs.front().first;
        for (const auto& [start, end] : r.p.pairs)
            if (c.notes[start].y < c.notes[first].y) first = start;
        found.add({kind::doubled, c.notes[first].y, c.notes[first].lane, ch, first,
                   std::to_string(r.p.pairs.size())});
        // The second note of each pair is the one the velocity-0 event made.
        for (const auto& pair : r.p.pairs) a.marks[pair.second] |= mark_finding;
    }
}

} // namespace preview
