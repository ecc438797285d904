// The reading of events, shared by the check of a file and the merge of its tracks.
#pragma once

#include "midi.hpp"

#include <string>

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

} // namespace midi
