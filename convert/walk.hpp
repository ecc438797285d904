// The walk's own state and steps, shared by the files of convert/ and its tests.
#pragma once

#include "convert.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <unordered_map>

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
// The same, giving the note's place and lane back, for the walk that gathers note ends (the
// plain walk's step stays without it).
struct note_place {
    double y;
    std::int64_t x;
};
note_place map_placed_note(walk_state& w, const tables& t, chart::document& doc,
                           const midi::event& e, text::sink& debug);

// What the walk gathers for long notes, where the tables ask for note ends: each note of a kept
// channel paired with its end as the stream goes, and its length settled as soon as the lane's
// next note comes. What is open at a time is small (the notes waiting for their ends, each
// lane's latest place) and stays in the cache; per note only its length is written, in the
// list that the chart's notes take.
// The lengths are in ticks: a note reaches the lane's next note where its end is at or after
// that note's tick. A note still waiting for its end when the next note comes will end at or
// after it, so it reaches it: its length is then known without its end, as long as an end
// comes at all; where none does, its place's notes are made plain again after the walk.
struct note_ends {
    // Per channel: a Note On of velocity 0 ends a note instead of being one.
    std::array<bool, 16> silent_end{};
    // Per channel: its notes are paired with their ends and may become long notes.
    std::array<bool, 16> kept{};
    bool any_kept = false;
    // Whether each note's MIDI length is kept as well (`raw`).
    bool want_raw = false;

    static constexpr std::uint32_t none = UINT32_MAX;
    // A slot's value while its note waits for its end and its place is open.
    static constexpr std::uint32_t open = chart::far_slot - 1;
    // Per kept channel, one slot per note of its sound channel (room for each of its Note Ons):
    // `open` while its place is open and its end has not come, its MIDI length in ticks once its
    // end came (chart::far_slot: in `far_midi`), and its length in the chart once its place is
    // settled (chart::far_slot: in `beside`; 0 from the start where it has no playable lane):
    // the list the chart's notes take.
    std::array<chart::length_list, 16> lengths;
    std::array<chart::far_lengths, 16> beside;
    // MIDI lengths of `open` ticks or more, by channel << 32 | index: a file would need
    // resolutions and lengths far beyond a song's for one.
    std::unordered_map<std::uint64_t, std::int64_t> far_midi;
    // Per kept channel where want_raw: each note's start tick until its end, then its MIDI
    // length; -1 where no end came, once the walk is over.
    std::array<std::vector<std::int64_t>, 16> raw;

    // A note of a kept channel waiting for its end.
    struct waiting {
        std::int64_t start;
        std::uint32_t index = none; // in its sound channel; none in `keys`: no note waits
        std::uint32_t next;         // the next of its key in `more`, none where it is the last
    };
    // Per channel and key (channel * 128 + key), the earliest note waiting for its end: a key
    // is seldom struck again while held, so the rest wait in `more`, linked from `next`, their
    // slots reused, the latest of each key in `more_last`. Small, to stay in the nearest cache.
    std::array<waiting, 16 * 128> keys{};
    std::array<std::uint32_t, 16 * 128> more_last{};
    std::vector<waiting> more;
    std::uint32_t free_more = none;

    // A note of a kept channel at a lane's latest place.
    struct member {
        std::int64_t start;
        std::uint32_t index;
        std::uint8_t channel;
    };
    // Each playable lane's latest place, of every channel's notes: its y (none before the
    // lane's first note), the shortest length among its notes' so far (0 where a
    // channel without long notes has a note there), and its notes of kept channels: most
    // places have one, the first.
    struct lane_place {
        double y = std::numeric_limits<double>::quiet_NaN();
        std::int64_t l = 0;
        std::uint32_t count = 0;
        member first{};
        std::vector<member> rest;
    };
    std::array<lane_place, 65> places;
    // The lanes that the chart's mode_hint plays, by number.
    std::array<bool, 65> lanes;
    bool playable(std::int64_t x) const { return x >= 1 && x <= 64 && lanes[std::size_t(x)]; }
    // Per kept channel: the shortest MIDI length of a long note, in whole ticks (a length is
    // long enough where it is at least the channel's minimum times the resolution; see
    // least_ticks).
    std::array<std::int64_t, 16> least{};
    std::int64_t gap = 1; // a sixteenth note

    // Room for the file's notes on the chart's sound channels, and the lanes of its mode.
    void start(const midi::file& f, const chart::document& doc, const tables& t);
    // Per kept channel, its notes so far: the index of its next note in its sound channel.
    std::array<std::uint32_t, 16> count{};
    // The walk's steps: a note at `at` of the sound channel of the event's channel, the next
    // of its list; an end of a note of a kept channel. `with_raw`: want_raw holds (the walk
    // has a copy of its own for that, off the path of the converter).
    template <bool with_raw> void note(const midi::event& e, note_place at);
    template <bool with_raw> void end(const midi::event& e);
    // A lane's latest place gets its notes' lengths, the lane's next note being at tick
    // `next` (none: after the walk, where notes still waiting will have no end).
    void settle(lane_place& p, std::int64_t next, bool after);
    // The same for the notes after the first of a place that has more, `l` being the shortest
    // length so far; returns the shortest length of all.
    std::int64_t settle_rest(lane_place& p, std::int64_t next, bool after, std::int64_t l);
    // A MIDI length of `open` ticks or more, kept in `far_midi`: the value for its slot.
    std::uint32_t far_midi_slot(std::size_t ch, std::uint32_t index, std::int64_t ticks);
    // The slot of a length in the chart: itself where it fits, else chart::far_slot, the
    // length kept in `beside`.
    std::uint32_t chart_slot(std::size_t ch, std::uint32_t index, std::int64_t l) {
        if (l < open) [[likely]]
            return std::uint32_t(l);
        beside[ch].push_back({index, l});
        return chart::far_slot;
    }
    // The length a note of a place may have by itself: its MIDI length where that is long
    // enough, ended a sixteenth note before the next note where it reaches it, and none where
    // that leaves it too short.
    std::int64_t own(const member& m, std::int64_t next, bool after) const;
    // Calls f with each note still waiting for its end, and its channel and key.
    template <class F> void for_each_waiting(F&& f) const {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k].index == none) continue;
            f(keys[k], k / 128, k % 128);
            for (std::uint32_t i = keys[k].next; i != none; i = more[i].next)
                f(more[i], k / 128, k % 128);
        }
    }
};
note_ends ends_for(const tables& t);

// The fewest whole ticks, at least 1, whose count as a double is at least `shortest` ticks;
// INT64_MAX where none is (no MIDI file reaches lengths of that many ticks).
std::int64_t least_ticks(double shortest);

// The MIDI length of each note of the kept channels, after the walk and before long_notes.
midi_lengths midi_lengths_of(note_ends& ends, const chart::document& doc);

// Gives the notes of the kept channels their lengths after the walk, by the rules of to_chart;
// returns where notes had no end.
unended_list long_notes(chart::document& doc, note_ends& ends);
// Gives the first notes without an end their tracks and ticks, from the stream again.
void unended_origins(const midi::file& f, const note_ends& ends, unended_list& u);

// Walks the whole stream into the document. Debug lines go to `debug`. Where `ends` is given,
// Note Ons of velocity 0 on its silent_end channels are no notes, and it gathers the notes'
// ends and places.
void walk(const midi::file& f, const tables& t, chart::document& doc, text::sink& debug,
          note_ends* ends = nullptr);

inline std::int64_t note_ends::own(const member& m, std::int64_t next, bool after) const {
    const std::size_t ch = m.channel;
    const std::uint32_t slot = lengths[ch][m.index];
    const std::int64_t ticks = slot != chart::far_slot
                                   ? std::int64_t(slot)
                                   : far_midi.at(std::uint64_t(ch) << 32 | m.index);
    // Written as selections rather than branches: which case holds changes from note to note.
    const std::int64_t cut = next - gap - m.start;
    const std::int64_t reaching = cut >= least[ch] ? cut : 0;
    const std::int64_t whole = ticks >= least[ch] ? ticks : 0;
    // After the walk no end comes, and there is no next note: a note whose end has not come
    // is plain.
    if (after) return slot == open ? 0 : whole;
    // A note reaches the next note where its length is at least the distance to it (both are
    // below 2^63), and a note still waiting for its end always does: its end comes at or after
    // it. The waiting one's length gets the top bit, not a branch of its own.
    const std::uint64_t held = std::uint64_t(ticks) | std::uint64_t(slot == open) << 63;
    return held >= std::uint64_t(next - m.start) ? reaching : whole;
}

inline void note_ends::settle(lane_place& p, std::int64_t next, bool after) {
    if (p.count == 0) return;
    const member& m = p.first;
    std::int64_t l = std::min(p.l, own(m, next, after));
    // Most places have one note of a kept channel: the rest out of the walk's way.
    if (p.count > 1) l = settle_rest(p, next, after, l);
    lengths[m.channel][m.index] = chart_slot(m.channel, m.index, l);
    p.count = 0;
}

template <bool with_raw> void note_ends::note(const midi::event& e, note_place at) {
    const std::size_t ch = e.channel;
    const auto [y, x] = at;
    lane_place* p = nullptr;
    if (playable(x)) {
        p = &places[std::size_t(x)];
        // The stream goes in order of places: a note at another place than the lane's latest
        // starts the next place, and the latest one is settled.
        if (p->y != y) {
            settle(*p, e.tick, false);
            p->y = y;
            p->l = std::numeric_limits<std::int64_t>::max();
        }
        if (!kept[ch]) {
            p->l = 0;
            return;
        }
    }
    if (!kept[ch]) return;
    const std::uint32_t index = count[ch]++;
    lengths[ch][index] = p ? open : 0;
    if constexpr (with_raw) raw[ch][index] = e.tick;
    if (p) {
        if (p->count++ == 0)
            p->first = {e.tick, index, std::uint8_t(ch)};
        else
            p->rest.push_back({e.tick, index, std::uint8_t(ch)});
    }
    const std::size_t key = ch * 128 + (e.note & 0x7F);
    waiting& k = keys[key];
    if (k.index == none) {
        k = {e.tick, index, none};
        return;
    }
    // The key is struck again while held.
    const waiting w{e.tick, index, none};
    std::uint32_t i = free_more;
    if (i != none) {
        free_more = more[i].next;
        more[i] = w;
    } else {
        i = std::uint32_t(more.size());
        more.push_back(w);
    }
    if (k.next == none)
        k.next = i;
    else
        more[more_last[key]].next = i;
    more_last[key] = i;
}

template <bool with_raw> void note_ends::end(const midi::event& e) {
    const std::size_t ch = e.channel;
    waiting& k = keys[ch * 128 + (e.note & 0x7F)];
    if (k.index == none) return;
    if constexpr (with_raw) raw[ch][k.index] = e.tick - raw[ch][k.index];
    // Where its place is settled, or it has none, its length no longer needs its end.
    std::uint32_t& slot = lengths[ch][k.index];
    // Whether its place is settled changes from note to note: a selection, not a branch.
    const std::int64_t ticks = e.tick - k.start;
    if (ticks >= open && slot == open) [[unlikely]]
        slot = far_midi_slot(ch, k.index, ticks);
    else
        slot = slot == open ? std::uint32_t(ticks) : slot;
    const std::uint32_t i = k.next;
    if (i == none) {
        k.index = none;
        return;
    }
    k = more[i];
    more[i].next = free_more;
    free_more = i;
}

} // namespace convert
