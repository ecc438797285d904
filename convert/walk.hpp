// The walk's own state and steps, shared by the files of convert/ and its tests.
#pragma once

#include "convert.hpp"

#include <array>
#include <limits>
#include <string>

namespace convert {

// A channel's table entries and debug line, taken at its first note; the tables stay the
// same during a walk.
struct channel_rule {
    bool known = false;
    std::int64_t key_offset_i = 0;
    std::int64_t key_offset_o = 0;
    std::int64_t key_range = 0;
    std::int8_t bgm_flag = -1; // whether the "bgm_flag" entry is one; -1 until it is read
    std::string debug;         // with its line break
    // The lane of each note number, worked out at the note's first use.
    std::array<std::int64_t, 128> lanes{};
    std::array<bool, 128> has_lane{};
};

// Below this many ticks a note's position is the tick itself: times 1000 it is exact, and
// truncating to thousandths gives it back.
inline constexpr std::int64_t whole_positions = (std::int64_t(1) << 53) / 1000;

struct walk_state {
    std::int64_t y = 0;
    std::int64_t end = 0; // the song's last position, where it is known
    double l = 0.0;       // the last bar line emitted
    int numerator = 4;
    int denominator_exp = 2; // the denominator is 2 to this power
    std::array<bool, 16> had_note{};
    std::array<channel_rule, 16> rules{};
};

// Appends the bar lines up to position y.
void emit_lines(walk_state& w, std::int64_t y, int timebase, std::vector<double>& lines);

// Turns one Note On into a note of its channel (below the document's channel count),
// writing its debug line to `debug` first.
void map_note(walk_state& w, const tables& t, chart::document& doc, const midi::event& e,
              text::sink& debug);

// Walks the whole stream into the document. Debug lines go to `debug`. Where `ends` is given,
// Note Ons of velocity 0 on its silent_end channels are no notes, and it gathers the notes'
// ends and places.
void walk(const midi::file& f, const tables& t, chart::document& doc, text::sink& debug,
          note_ends* ends = nullptr);

// The gathering for long notes, once per note and end of the walk.
inline void note_ends::note(const midi::event& e, const chart::note& n, std::size_t index) {
    if (!any_kept) return;
    const std::size_t ch = e.channel;
    if (kept[ch]) {
        length[ch].push_back(-1);
        group[ch].push_back(none);
        open[ch * 128 + (e.note & 0x7F)].push_back({e.tick, std::uint32_t(index), e.track});
    }
    if (n.x < 1 || n.x > 64) return;
    std::uint32_t& g = latest[std::size_t(n.x)];
    // The stream goes in order of places: a note at another place than the lane's latest
    // group starts the next group, and is that group's next note.
    if (g == none || groups[g].y != n.y) {
        if (g != none) groups[g].next_y = n.y;
        g = std::uint32_t(groups.size());
        groups.push_back({n.y, std::numeric_limits<double>::infinity(), n.x, false});
    }
    if (kept[ch])
        group[ch].back() = g;
    else
        groups[g].plain = true;
}

inline void note_ends::end(const midi::event& e) {
    const std::size_t k = std::size_t(e.channel) * 128 + (e.note & 0x7F);
    std::vector<open_note>& q = open[k];
    std::uint32_t& h = head[k];
    if (h >= q.size()) return;
    length[e.channel][q[h].index] = e.tick - q[h].tick;
    if (++h == q.size()) {
        q.clear();
        h = 0;
    }
}

} // namespace convert
