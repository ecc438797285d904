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
struct stream {
    const file* f = nullptr;
    std::vector<cursor> cursors;
    // The tracks not yet at their end with the tick of their next event, the earliest
    // (tick, track) on top. The ticks are kept here so that ordering reads no cursor.
    struct slot {
        std::int64_t tick;
        std::uint32_t track;
    };
    std::vector<slot> heap;
};

// Opens the merged stream at the first event of every track.
stream open_stream(const file& f);
// Delivers the next event of the merged stream; false at the end.
bool next(stream& s, event& out);

} // namespace midi
