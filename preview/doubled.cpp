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
// warning is a strong hint, not a proof. A channel is walked once in the order of its pulses,
// with only its open notes held: no more memory than the list of its notes.
#include "inner.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace preview {

namespace {

inline constexpr std::size_t min_pairs = 8;

// Whether a pulse is on the grid of 16th notes or of 16th-note triplets.
bool on_grid(double y, double resolution) {
    return std::fmod(y * 4, resolution) == 0 || std::fmod(y * 6, resolution) == 0;
}

// A lane as the walk goes: its open notes, earliest first, and its pairs ended since its last
// new note (start and end), which wait for that next note.
struct lane_state {
    std::deque<std::uint32_t> open;
    std::vector<std::pair<double, double>> waiting;
};

// How the pairs look, counted.
struct shape {
    std::size_t pairs = 0;
    std::size_t cut = 0, uncut = 0;        // start on the grid and end off it, or the other way
    std::size_t legato = 0;                // ends where the lane's next note starts
    std::size_t compared = 0, shorter = 0; // pairs with a next note, shorter than the rest
    std::size_t adjacent = 0;              // ends at the channel's next pulse after the start
    std::size_t lanes = 0;                 // lanes above 0
    bool broken = false;                   // a note left open
    std::uint32_t first = UINT32_MAX;      // the earliest note
};

bool looks_doubled(const shape& s) {
    return (s.cut * 10 >= s.pairs * 3 && s.cut >= 3 * s.uncut) || s.legato * 2 >= s.pairs ||
           (s.compared && s.shorter * 10 >= s.compared * 9) ||
           (s.lanes >= 3 && s.adjacent * 10 >= s.pairs * 7);
}

// Pairs the channel's notes (`order`, sorted by pulse) and counts how the pairs look; where
// `marks` is given, the second note of each pair is marked.
shape pair_up(const chart& c, const std::vector<std::uint32_t>& order,
              std::vector<std::uint8_t>* marks) {
    const double resolution = preview::pulses(c.head);
    std::map<std::int64_t, lane_state> lanes;
    shape s;
    double before = -1; // the channel's pulse before the one walked
    for (std::size_t i = 0; i < order.size();) {
        const double y = c.notes[order[i]].y;
        std::size_t j = i;
        while (j < order.size() && c.notes[order[j]].y == y) ++j;
        // Per lane, in the order of the lanes: how many of its notes stand here.
        std::map<std::int64_t, std::vector<std::uint32_t>> here;
        for (std::size_t k = i; k < j; ++k) here[c.notes[order[k]].lane].push_back(order[k]);
        for (auto& [lane, notes] : here) {
            lane_state& l = lanes[lane];
            const std::size_t ends = std::min(l.open.size(), notes.size());
            for (std::size_t k = 0; k < ends; ++k) {
                const double start = c.notes[l.open.front()].y;
                l.open.pop_front();
                ++s.pairs;
                const bool a = on_grid(start, resolution), b = on_grid(y, resolution);
                s.cut += a && !b;
                s.uncut += !a && b;
                s.adjacent += start == before;
                if (marks) (*marks)[notes[k]] |= mark_finding;
                if (ends < notes.size())
                    ++s.legato;
                else
                    l.waiting.emplace_back(start, y);
            }
            if (ends == notes.size()) continue;
            for (const auto& [start, end] : l.waiting) {
                ++s.compared;
                s.shorter += end - start < y - end;
            }
            l.waiting.clear();
            for (std::size_t k = ends; k < notes.size(); ++k) l.open.push_back(notes[k]);
        }
        before = y;
        i = j;
    }
    for (const auto& [lane, l] : lanes) {
        s.broken = s.broken || !l.open.empty();
        s.lanes += lane > 0;
    }
    if (!order.empty()) s.first = order.front();
    return s;
}

// The channel's notes by pulse (the chart's order among equals), or none where the rule does
// not look at it: fewer than min_pairs pairs' worth, or a long note.
std::vector<std::uint32_t> notes_of(const chart& c, const channel& chan) {
    std::vector<std::uint32_t> order;
    if (chan.count < 2 * min_pairs) return order;
    for (std::size_t i = 0; i < chan.count; ++i)
        if (c.notes[chan.first + i].l > 0) return order;
    order.resize(chan.count);
    for (std::size_t i = 0; i < chan.count; ++i) order[i] = std::uint32_t(chan.first + i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return c.notes[a].y < c.notes[b].y; });
    return order;
}

} // namespace

void check_doubled(const chart& c, collector& found, analysis& a) {
    std::vector<std::uint8_t> doubled(c.channels.size());
    std::size_t eligible = 0, paired = 0;
    for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
        // A silent channel holds other channels' chord notes, never a part of its own.
        if (silent_channel(c.channels[ch].name)) continue;
        const std::vector<std::uint32_t> order = notes_of(c, c.channels[ch]);
        if (order.empty()) continue;
        ++eligible;
        const shape s = pair_up(c, order, nullptr);
        if (s.broken || s.pairs < min_pairs) continue;
        ++paired;
        doubled[ch] = looks_doubled(s);
    }
    // A sequence ends all of its notes one way: most of its channels pair up.
    if (paired * 5 < eligible * 4) return;
    for (std::uint32_t ch = 0; ch < c.channels.size(); ++ch) {
        if (!doubled[ch]) continue;
        // Walked again to mark the second note of each pair, the one the velocity-0 event made.
        const shape s = pair_up(c, notes_of(c, c.channels[ch]), &a.marks);
        found.add({kind::doubled, c.notes[s.first].y, c.notes[s.first].lane, ch, s.first,
                   std::to_string(s.pairs)});
    }
}

} // namespace preview
