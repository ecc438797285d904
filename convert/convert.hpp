// The conversion: walks the merged MIDI stream, keeps the position in ticks, and turns the
// events into the chart's tempo records, bar lines and notes. One call does it all: to_chart.
#pragma once

#include "../chart/chart.hpp"
#include "../json/json.hpp"
#include "../midi/midi.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace convert {

// The job's per-channel lane rules, indexed by MIDI channel; they may be shorter than 16.
struct tables {
    std::vector<std::int64_t> key_range;    // "keys_count"
    std::vector<std::int64_t> key_offset_i; // "keys_offset_in"
    std::vector<std::int64_t> key_offset_o; // "keys_offset_out"
    std::vector<std::uint8_t> bgm_flag;     // "bgm_flag": whether each entry is one
    // "long_note_min": per channel, the shortest length in quarter notes that makes a lane note
    // a long note; 0, or no entry, keeps the channel's notes plain.
    std::vector<double> long_note_min;
    bool velocity_0_is_note_off = false; // "velocity_0_is_note_off"
};

// Per channel: whether a Note On of velocity 0 ends a note instead of being one, as the
// tables ask ("velocity_0_is_note_off", and every channel of long notes).
std::array<bool, 16> silent_ends(const tables& t);

// Per MIDI channel, per note of its sound channel: the ticks from its Note On to the end that
// paired it, -1 where none did.
using midi_lengths = std::array<std::vector<std::int64_t>, 16>;

// Where the notes of a channel that could have been long notes had no end.
struct unended {
    std::uint64_t count = 0;
    std::uint8_t key = 0; // the first such note's note number, tick and track
    std::int64_t tick = 0;
    std::uint32_t track = 0;
    std::uint32_t index = 0; // of the note in its sound channel
};
using unended_list = std::array<unended, 16>;

// The chart of a parsed MIDI file: `info` (an object) gets "resolution" and, from the first
// Set Tempo event, "init_bpm"; one sound channel per name gets the notes of the MIDI channel
// of its index. A debug line per note goes to `debug` as the walk goes; failures (a table
// without an entry for a channel, a lane count of 0, bar lines that cannot be drawn) end the
// walk at the event that causes them. Where the tables ask for note ends, Note Ons of velocity
// 0 that end notes are no notes.
// Long notes, on the channels with a "long_note_min": a note ends at the first end of its key
// that comes after it in the stream (a key held twice ends first started, first ended). A note
// on a playable lane of the chart's mode_hint whose length is at least its channel's minimum
// becomes a long note; it never reaches the next note of its lane, whatever that note's channel
// (players would make that note a background note): it ends a sixteenth note before it, and
// stays plain where that leaves it shorter than the minimum. Notes at one place of one lane
// take the shortest length among them, none where one is plain. `unended`, where given, gets
// where notes that could have been long had no end, and `lengths` the MIDI length of each note
// of the channels whose notes are paired with their ends (the lists of the others stay empty).
chart::document to_chart(const midi::file& f, const tables& t, json::value info,
                         std::span<const json::value> names, text::sink& debug,
                         unended_list* unended = nullptr, midi_lengths* lengths = nullptr);

// Where a note of the chart came from in the MIDI file.
struct origin {
    std::int64_t tick = 0;
    std::uint32_t track = 0;
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::int64_t end = -1; // the tick of the end that paired it; -1 where none did
};

// The origin of every Note On, one list per MIDI channel (16 lists) in the merged stream's
// order: the list of a channel that has a sound channel holds the origins of that sound
// channel's notes, in the chart's order. Note Ons of velocity 0 on the channels of `silent_end`
// end notes and are left out, as the walk leaves them out. A walk of its own, apart from
// to_chart's, so that the converter never pays for it; the notes' ends come from to_chart's
// pairing, its `lengths` where given. Where silence_chord_notes moved notes, a 17th list holds
// the origins of the silent channel's notes.
using origin_lists = std::vector<std::vector<origin>>;
origin_lists origins(const midi::file& f, const std::array<bool, 16>& silent_end = {},
                     const midi_lengths* lengths = nullptr);

// The origins of sound channel `ch` of a chart of `channels` sound channels.
const std::vector<origin>& channel_origins(const origin_lists& o, std::size_t ch,
                                           std::size_t channels);

// Leaves one note per sound channel and pulse: of the notes of a channel at one pulse the
// first lane note in the chart's order (else the first note) stays, with c false where any of
// them had c false; the others move, as they are (x, y, l, c), to one more channel named "",
// which loads no file, written after the others and only where a note moved. `origins`, where
// given, follow their notes. A pass of its own after the walk, run only where the job asks.
void silence_chord_notes(chart::document& doc, origin_lists* origins);

// floor(v * 1000) / 1000 in double precision: truncates to thousandths, never rounds.
double floor_thousandths(double v);

// The tempo in beats per minute of a Set Tempo value, truncated to thousandths.
double bpm_of(std::uint32_t tempo);

// The length of one bar in ticks under numerator / 2^denominator_exp.
double bar_length(int timebase, int numerator, int denominator_exp);

// Bar lines past this count are a failure: no song has them, and a file that asks for them
// would otherwise fill the memory and the disk.
inline constexpr std::size_t max_lines = 1'000'000;

// A MIDI channel as descriptions name it: numbered as sequencers show it (1 to 16), with the
// index of its entry in the job's per-channel arrays beside it ("チャンネル 3（配列の 2 番）").
std::string channel_name(int index);

// ((n - offset_in) mod range) + offset_out with a floored modulo (the remainder takes the
// modulus's sign), in arithmetic that cannot overflow. A range of 0, or a lane beyond 64
// bits, is a failure naming the channel.
std::int64_t lane(int ch, int n, std::int64_t offset_in, std::int64_t range,
                  std::int64_t offset_out);

} // namespace convert
