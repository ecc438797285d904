// The conversion: walks the merged MIDI stream, keeps the position in ticks, and fills the
// chart document with tempo records, bar lines and notes.
#pragma once

#include "../chart/chart.hpp"
#include "../midi/midi.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace convert {

// floor(v * 1000) / 1000 in double precision: truncates to thousandths, never rounds.
double floor_thousandths(double v);

// The tempo in beats per minute of a Set Tempo value, truncated to thousandths.
double bpm_of(std::uint32_t tempo);

// The length of one bar in ticks under numerator / 2^denominator_exp.
double bar_length(int timebase, int numerator, int denominator_exp);

// Bar lines past this count are a failure: no song has them, and a file that asks for them
// would otherwise fill the memory and the disk.
inline constexpr std::size_t max_lines = 1'000'000;

// The job's per-channel lane rules, indexed by MIDI channel; they may be shorter than 16.
struct tables {
    std::vector<std::int64_t> key_range;    // "keys_count"
    std::vector<std::int64_t> key_offset_i; // "keys_offset_in"
    std::vector<std::int64_t> key_offset_o; // "keys_offset_out"
    std::vector<chart::value> bgm_flag;     // "bgm_flag"
};

// ((n - offset_in) mod range) + offset_out with a floored modulo (the remainder takes the
// modulus's sign), in arithmetic that cannot overflow. A range of 0, or a lane beyond 64
// bits, is a failure naming the channel.
std::int64_t lane(int ch, int n, std::int64_t offset_in, std::int64_t range,
                  std::int64_t offset_out);

// A channel's table entries and debug line, taken at its first note; the tables stay the
// same during a walk.
struct channel_rule {
    bool known = false;
    std::int64_t offset_in = 0;
    std::int64_t offset_out = 0;
    std::int64_t range = 0;
    std::int8_t bgm = -1; // whether the "bgm_flag" entry is one; -1 until it is read
    std::string debug;    // with its line break
    // The lane of each note number, worked out at the note's first use.
    std::array<std::int64_t, 128> lanes{};
    std::array<bool, 128> has_lane{};
};

struct walk_state {
    std::int64_t y = 0;
    std::int64_t end = 0; // the song's last position, where it is known
    double l = 0.0;       // the last bar line emitted
    int numerator = 4;
    int denominator_exp = 2;
    std::array<bool, 16> had_note{};
    std::array<channel_rule, 16> rules{};
};

// Appends the bar lines up to position y.
void emit_lines(walk_state& w, std::int64_t y, int timebase, std::vector<double>& lines);

// Turns one Note On into a note of its channel (below the document's channel count),
// writing its debug line to `debug` first.
void map_note(walk_state& w, const tables& t, chart::document& doc, const midi::event& e,
              chart::sink& debug);

// Walks the whole stream into the document. Debug lines go to `debug`.
void walk(const midi::file& f, const tables& t, chart::document& doc, chart::sink& debug);

} // namespace convert
