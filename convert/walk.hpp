// The walk's own state and steps, shared by the files of convert/ and its tests.
#pragma once

#include "convert.hpp"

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
// channel paired with its end as the stream goes, and where each note of a lane stands among
// the lane's notes of every channel. Filled in place, without growing lists: the walk pays for
// it on every note.
struct note_ends {
    // Per channel: a Note On of velocity 0 ends a note instead of being one.
    std::array<bool, 16> silent_end{};
    // Per channel: its notes are paired with their ends and may become long notes.
    std::array<bool, 16> kept{};
    bool any_kept = false;

    static constexpr std::uint32_t none = UINT32_MAX;
    static constexpr std::uint32_t ended = UINT32_MAX - 1;
    // Per kept channel, one per note of its sound channel (room for each of its Note Ons).
    struct kept_note {
        std::int64_t tick;   // its start; its length in ticks once its end came
        std::uint32_t next;  // the next note of its key waiting for an end; `ended` once ended
        std::uint32_t group; // none: no lane from 1 to 64
        std::uint32_t track;
    };
    std::array<std::unique_ptr<kept_note[]>, 16> notes;
    // The groups: the notes at one place of one lane, of every channel, in the order of their
    // places; the distance to the lane's next group (infinity where none), and the group's
    // length: the shortest of its notes', 0 where a channel without long notes has a note in
    // it or the chart's mode does not play the lane.
    struct place_group {
        double room;
        std::int64_t l;
    };
    std::unique_ptr<place_group[]> groups;
    std::uint32_t group_count = 0;
    // The notes of each channel and key (channel * 128 + key) still waiting for their end, the
    // earliest first, linked by `next`; `last` holds while `first` is not none.
    std::array<std::uint32_t, 16 * 128> first;
    std::array<std::uint32_t, 16 * 128> last;
    // Each lane's latest group and its place.
    std::array<std::uint32_t, 65> latest;
    std::array<double, 65> latest_y;
    // The lanes that the chart's mode_hint plays, by number.
    std::array<bool, 65> lanes;

    // Room for the file's notes on the chart's sound channels, and the lanes of its mode.
    void start(const midi::file& f, const chart::document& doc);
    // Per kept channel, its notes so far: the index of its next note in its sound channel.
    std::array<std::uint32_t, 16> count{};
    // The walk's steps: a note at `at` of the sound channel of the event's channel, the next
    // of its list; an end of a note of a kept channel.
    void note(const midi::event& e, note_place at);
    void end(const midi::event& e);
};
note_ends ends_for(const tables& t);

// The MIDI length of each note of the kept channels, after the walk.
midi_lengths midi_lengths_of(const note_ends& ends, const chart::document& doc);

// Gives the notes of the kept channels their lengths after the walk, by the rules of to_chart;
// returns where notes had no end.
unended_list long_notes(chart::document& doc, note_ends& ends, const tables& t, int timebase);

// Walks the whole stream into the document. Debug lines go to `debug`. Where `ends` is given,
// Note Ons of velocity 0 on its silent_end channels are no notes, and it gathers the notes'
// ends and places.
void walk(const midi::file& f, const tables& t, chart::document& doc, text::sink& debug,
          note_ends* ends = nullptr);

inline void note_ends::note(const midi::event& e, note_place at) {
    const std::size_t ch = e.channel;
    const auto [y, x] = at;
    std::uint32_t g = none;
    if (x >= 1 && x <= 64) {
        g = latest[std::size_t(x)];
        // The stream goes in order of places: a note at another place than the lane's latest
        // group starts the next group, and is that group's next note.
        if (g == none || latest_y[std::size_t(x)] != y) {
            if (g != none) groups[g].room = y - latest_y[std::size_t(x)];
            g = group_count++;
            latest[std::size_t(x)] = g;
            latest_y[std::size_t(x)] = y;
            groups[g] = {std::numeric_limits<double>::infinity(),
                         lanes[std::size_t(x)] ? std::numeric_limits<std::int64_t>::max() : 0};
        }
        if (!kept[ch]) groups[g].l = 0;
    }
    if (kept[ch]) {
        const std::uint32_t index = count[ch]++;
        notes[ch][index] = {e.tick, none, g, e.track};
        const std::size_t k = ch * 128 + (e.note & 0x7F);
        if (first[k] == none)
            first[k] = index;
        else
            notes[ch][last[k]].next = index;
        last[k] = index;
    }
}

inline void note_ends::end(const midi::event& e) {
    const std::size_t k = std::size_t(e.channel) * 128 + (e.note & 0x7F);
    const std::uint32_t i = first[k];
    if (i == none) return;
    kept_note& n = notes[e.channel][i];
    first[k] = n.next;
    n.tick = e.tick - n.tick;
    n.next = ended;
}

} // namespace convert
