// Standard MIDI File reading: parse() checks the whole file, and the file's tracks are then
// delivered as one stream merged in (tick, track, file order) order: for_each_batch, merged.
// inspect() finds what the stream leaves out: the track names, each channel's program and how
// long its notes last.
//
// The merge decodes events as it goes instead of holding them all, so a file of millions of
// events costs no more memory than its own bytes.
#pragma once

#include "../sys/sys.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace midi {

enum class kind : std::uint8_t {
    note_on,        // 9n, velocity 0 included
    note_off,       // 8n
    other_channel,  // An..En
    sysex,          // F0 or F7
    set_tempo,      // FF 51
    time_signature, // FF 58
    end_of_track,   // FF 2F
    other_meta,     // every other FF
};

struct event {
    std::int64_t tick = 0; // absolute position in ticks
    std::uint32_t track = 0;
    kind k = kind::other_meta;
    std::uint8_t channel = 0;         // note_on, note_off
    std::uint8_t note = 0;            // note_on, note_off
    std::uint8_t velocity = 0;        // note_on, note_off
    std::uint32_t tempo = 0;          // set_tempo, microseconds per quarter note, never 0
    std::uint8_t numerator = 0;       // time_signature
    std::uint8_t denominator_exp = 0; // time_signature: the denominator is 2 to this power
    std::size_t offset = 0;           // byte offset of the event's status in the file
};

struct track {
    std::size_t begin = 0; // offset of the first event
    std::size_t end = 0;   // offset just past the chunk's data
};

struct file {
    sys::bytes bytes;
    int format = 0;
    int timebase = 0; // ticks per quarter note
    std::vector<track> tracks;
    std::int64_t end_tick = 0;                // the latest tick of any event of any track
    std::array<std::uint64_t, 16> note_ons{}; // Note On events per channel
};

// Parses and checks the whole file. Failures describe the problem and its byte offset;
// `name` names the file in them.
file parse(sys::bytes bytes, const std::string& name);
// The same for bytes held elsewhere, copied first: for tests and small files.
file parse(std::span<const std::uint8_t> bytes, const std::string& name);

// Hands the merged stream to `take` in order, a batch of events at a time, on the calling
// thread. For a large file the merging runs on a second thread, a few batches ahead. An
// exception from `take` ends the merging and is passed on.
using batch_fn = std::function<void(std::span<const event>)>;
void for_each_batch(const file& f, const batch_fn& take);

// Every event of the merged stream at once, for tests and small files.
std::vector<event> merged(const file& f);

// --- names and programs ---

// Far beyond any name a person reads, and it keeps a file of one huge name from doubling the
// memory it takes.
inline constexpr std::size_t max_name = 256;

// What the merged stream leaves out of a file and a person making a chart of it wants to know.
struct contents {
    // Each track's first Track Name (FF 03) as the file's own bytes, in whatever encoding the
    // sequencer wrote, cut to max_name bytes; empty where the track has none. The first
    // track's is the sequence's.
    std::vector<std::string> track_names;
    // Each channel's earliest Program Change (0..127) in the merged order, -1 where none.
    std::array<int, 16> programs;
    // Per channel, the Note Ons of a velocity above 0 that last a quarter note or longer: up
    // to the Note Off, or Note On of velocity 0, of the same note in the same track that ends
    // them (the earliest note sounding ends first), or to the track's end where none does.
    std::array<std::uint64_t, 16> quarter_or_longer{};
};

// Looks through a parsed file once more, for its track names, programs and note lengths.
contents inspect(const file& f);

} // namespace midi
