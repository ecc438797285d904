// The walk's own state and steps, shared by the files of convert/ and its tests.
#pragma once

#include "convert.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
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
    // Per kept channel, one per note of its sound channel (room for each of its Note Ons): -1
    // while its place is open and its end has not come, its MIDI length in ticks once its end
    // came, and its length in the chart once its place is settled: the list the chart's notes
    // take.
    std::array<std::vector<std::int64_t>, 16> lengths;
    // Per kept channel where want_raw: each note's MIDI length, -1 where no end came.
    std::array<std::vector<std::int64_t>, 16> raw;

    // A note of a kept channel waiting for its end; those of one channel and key are linked
    // by `next`, the earliest first.
    struct waiting {
        std::int64_t start;
        std::uint64_t place; // the number of its lane's place, while that place is open
        std::uint32_t index; // in its sound channel
        std::uint32_t next;
        std::uint8_t x; // its lane; 0 where it has no playable lane, a plain note
    };
    std::vector<waiting> waits;
    std::uint32_t free_wait = none;
    std::array<std::uint32_t, 16 * 128> first;
    std::array<std::uint32_t, 16 * 128> last;

    // A note of a kept channel at a lane's latest place.
    struct member {
        std::int64_t start;
        std::uint32_t index;
        std::uint8_t channel;
    };
    // Each playable lane's latest place, of every channel's notes: its number (counting from 1;
    // 0 before the lane's first note), its y, the shortest length among its notes' so far (0
    // where a channel without long notes has a note there), and its notes of kept channels.
    struct lane_place {
        std::uint64_t number = 0;
        double y = 0.0;
        std::int64_t l = 0;
        std::vector<member> members;
    };
    std::array<lane_place, 65> places;
    // The lanes that the chart's mode_hint plays, by number.
    std::array<bool, 65> lanes;
    // Per kept channel: the shortest MIDI length of a long note, in ticks, and whether any of
    // its notes became one.
    std::array<double, 16> shortest{};
    std::array<bool, 16> any{};
    std::int64_t gap = 1; // a sixteenth note

    // Room for the file's notes on the chart's sound channels, and the lanes of its mode.
    void start(const midi::file& f, const chart::document& doc, const tables& t);
    // Per kept channel, its notes so far: the index of its next note in its sound channel.
    std::array<std::uint32_t, 16> count{};
    // The walk's steps: a note at `at` of the sound channel of the event's channel, the next
    // of its list; an end of a note of a kept channel.
    void note(const midi::event& e, note_place at);
    void end(const midi::event& e);
    // A lane's latest place gets its notes' lengths, the lane's next note being at tick
    // `next` (none: after the walk, where notes still waiting will have no end).
    void settle(lane_place& p, std::int64_t next, bool after);
};
note_ends ends_for(const tables& t);

// The MIDI length of each note of the kept channels, after the walk and before long_notes.
midi_lengths midi_lengths_of(note_ends& ends, const chart::document& doc);

// Gives the notes of the kept channels their lengths after the walk, by the rules of to_chart;
// returns where notes had no end.
unended_list long_notes(chart::document& doc, note_ends& ends);
// Gives the first notes without an end their tracks, from the stream again.
void unended_tracks(const midi::file& f, const note_ends& ends, unended_list& u);

// Walks the whole stream into the document. Debug lines go to `debug`. Where `ends` is given,
// Note Ons of velocity 0 on its silent_end channels are no notes, and it gathers the notes'
// ends and places.
void walk(const midi::file& f, const tables& t, chart::document& doc, text::sink& debug,
          note_ends* ends = nullptr);

inline void note_ends::note(const midi::event& e, note_place at) {
    const std::size_t ch = e.channel;
    const auto [y, x] = at;
    std::uint8_t lane = 0;
    if (x >= 1 && x <= 64 && lanes[std::size_t(x)]) {
        lane = std::uint8_t(x);
        lane_place& p = places[lane];
        // The stream goes in order of places: a note at another place than the lane's latest
        // starts the next place, and the latest one is settled.
        if (p.number == 0 || p.y != y) {
            if (p.number != 0) settle(p, e.tick, false);
            ++p.number;
            p.y = y;
            p.l = std::numeric_limits<std::int64_t>::max();
        }
        if (!kept[ch]) p.l = 0;
    }
    if (!kept[ch]) return;
    const std::uint32_t index = count[ch]++;
    lengths[ch][index] = lane ? -1 : 0;
    if (want_raw) raw[ch][index] = -1;
    if (lane) places[lane].members.push_back({e.tick, index, std::uint8_t(ch)});
    std::uint32_t w = free_wait;
    if (w != none) {
        free_wait = waits[w].next;
    } else {
        w = std::uint32_t(waits.size());
        waits.emplace_back();
    }
    waits[w] = {e.tick, places[lane].number, index, none, lane};
    const std::size_t k = ch * 128 + (e.note & 0x7F);
    if (first[k] == none)
        first[k] = w;
    else
        waits[last[k]].next = w;
    last[k] = w;
}

inline void note_ends::end(const midi::event& e) {
    const std::size_t ch = e.channel;
    const std::size_t k = ch * 128 + (e.note & 0x7F);
    const std::uint32_t i = first[k];
    if (i == none) return;
    waiting& w = waits[i];
    first[k] = w.next;
    const std::int64_t ticks = e.tick - w.start;
    if (want_raw) raw[ch][w.index] = ticks;
    // Once its place is settled, the note's length no longer needs its end.
    if (w.x != 0 && places[w.x].number == w.place) lengths[ch][w.index] = ticks;
    w.next = free_wait;
    free_wait = i;
}

} // namespace convert
