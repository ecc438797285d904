// The merge's own machinery: the stream of a file's tracks merged by a tournament of keys
// (for_each_batch and merged in midi.hpp deliver it), for the merge and its tests and bench.
#pragma once

#include "stream.hpp"

#include <cstdint>
#include <vector>

namespace midi {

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
