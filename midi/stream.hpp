// The reading of events, shared by the check of a file and the merge of its tracks.
#pragma once

#include "midi.hpp"

#include <string>
#include <vector>

namespace midi {

// Where the reading of one track stands.
struct cursor {
    std::size_t pos = 0;
    std::size_t end = 0;
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    bool done = false;
    event next; // the event this track delivers next
};

// A failure of reading the file `name` at a byte offset.
[[noreturn]] void fail(const std::string& name, const std::string& problem, std::size_t offset);

// Reads the event at the cursor into c.next; marks the cursor done at the track's end.
// Failures name the file as `name` and the byte offset.
void advance(const file& f, cursor& c, std::uint32_t track, const std::string& name);

// The merged stream over a parsed file. The file must outlive the stream.
//
// The tracks meet in a tournament: each inner node of a binary tree over the tracks holds the
// track that lost the match there, and the track that won them all is at the top. After the
// winner moves on, only its way up to the top is played again, one comparison a level, in
// (tick, track) order: tracks with events on one tick come out in track order, whatever their
// count.
struct stream {
    const file* f = nullptr;
    std::vector<cursor> cursors;
    // Each track's next event as a key that orders by (tick, track): the tick shifted left by
    // `shift` bits, the track in them; all ones for a track at its end, which no track with an
    // event left can lose to. Where the file's ticks go too far for that in 64 bits, the keys
    // are twice as wide (`wide`).
    __extension__ using wide_key = unsigned __int128;
    unsigned shift = 1;
    bool wide = false;
    std::vector<std::uint64_t> keys;
    std::vector<wide_key> wide_keys;
    // [0] is the winner; [1, n) the losers of the inner nodes, n the count of tracks; track t
    // is the leaf at node n + t.
    std::vector<std::uint32_t> tree;
};

// Opens the merged stream at the first event of every track.
stream open_stream(const file& f);
// Delivers the next event of the merged stream; false at the end.
bool next(stream& s, event& out);

} // namespace midi
