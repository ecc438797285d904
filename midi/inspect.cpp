// The look through a parsed file for its track names and programs, track by track.
#include "stream.hpp"

#include <algorithm>

namespace midi {

namespace {

const std::string no_name;

// The data of the meta event whose status is at `at`, up to max_name bytes: FF, its type, a
// variable-length length, then the data; the file was checked, so every read is in bounds.
std::string meta_text(const file& f, std::size_t at) {
    std::size_t p = at + 2;
    std::uint32_t length = 0;
    do length = length << 7 | (f.bytes[p] & 0x7F);
    while (f.bytes[p++] & 0x80);
    return std::string(reinterpret_cast<const char*>(f.bytes.data()) + p,
                       std::min<std::size_t>(length, max_name));
}

// The tick of each channel's earliest Program Change so far.
using firsts = std::array<std::int64_t, 16>;

void look_through(const file& f, std::uint32_t t, contents& out, firsts& first) {
    cursor c{f.tracks[t].begin, f.tracks[t].end, 0, 0, false, {}};
    bool named = false;
    for (advance(f, c, t, no_name); !c.done; advance(f, c, t, no_name)) {
        const event& e = c.next;
        if (e.k == kind::other_channel && (c.running >> 4) == 0xC) {
            // A channel message's status is the running status once it is read; under running
            // status the event starts at its data byte.
            const std::size_t data = e.offset + (f.bytes[e.offset] >= 0x80 ? 1 : 0);
            const std::size_t ch = c.running & 0x0F;
            // The tracks come in order: an equal tick in a later track is not earlier.
            if (out.programs[ch] < 0 || e.tick < first[ch]) {
                first[ch] = e.tick;
                out.programs[ch] = f.bytes[data];
            }
        } else if (e.k == kind::other_meta && !named && f.bytes[e.offset + 1] == 0x03) {
            out.track_names[t] = meta_text(f, e.offset);
            named = true;
        }
    }
}

} // namespace

contents inspect(const file& f) {
    contents out;
    out.track_names.resize(f.tracks.size());
    out.programs.fill(-1);
    firsts first{};
    for (std::uint32_t t = 0; t < f.tracks.size(); ++t) look_through(f, t, out, first);
    return out;
}

} // namespace midi
