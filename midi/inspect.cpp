// The look through a parsed file for its track names, programs and note lengths, track by
// track.
#include "stream.hpp"

#include <algorithm>
#include <deque>
#include <map>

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

// The notes of one track still sounding: per channel and note, the ticks they started at, the
// earliest first. A Note Off, or a Note On of velocity 0, ends the earliest.
struct sounding {
    std::map<int, std::deque<std::int64_t>> started; // channel * 128 + note
    std::int64_t quarter = 0;

    void start(int ch, int note, std::int64_t tick) { started[ch * 128 + note].push_back(tick); }
    void end(int ch, int note, std::int64_t tick, contents& out) {
        auto it = started.find(ch * 128 + note);
        if (it == started.end() || it->second.empty()) return;
        out.quarter_or_longer[std::size_t(ch)] += tick - it->second.front() >= quarter;
        it->second.pop_front();
    }
    // At the track's end every note still sounding ends.
    void end_all(std::int64_t tick, contents& out) {
        for (auto& [key, ticks] : started)
            for (std::int64_t at : ticks)
                out.quarter_or_longer[std::size_t(key / 128)] += tick - at >= quarter;
        started.clear();
    }
};

void look_through(const file& f, std::uint32_t t, contents& out, firsts& first) {
    cursor c{f.tracks[t].begin, f.tracks[t].end, 0, 0, false, {}};
    bool named = false;
    sounding notes{{}, f.timebase};
    for (advance(f, c, t, no_name); !c.done; advance(f, c, t, no_name)) {
        const event& e = c.next;
        // A channel message's status is the running status once it is read; under running
        // status the event starts at its data byte.
        const std::size_t data = e.offset + (f.bytes[e.offset] >= 0x80 ? 1 : 0);
        const int ch = c.running & 0x0F;
        if (e.k == kind::note_on && e.velocity > 0) {
            notes.start(e.channel, e.note, e.tick);
        } else if (e.k == kind::note_on || e.k == kind::note_off) {
            notes.end(e.channel, e.note, e.tick, out);
        } else if (e.k == kind::other_channel && (c.running >> 4) == 0xC) {
            // The tracks come in order: an equal tick in a later track is not earlier.
            if (out.programs[std::size_t(ch)] < 0 || e.tick < first[std::size_t(ch)]) {
                first[std::size_t(ch)] = e.tick;
                out.programs[std::size_t(ch)] = f.bytes[data];
            }
        } else if (e.k == kind::other_meta && !named && f.bytes[e.offset + 1] == 0x03) {
            out.track_names[t] = meta_text(f, e.offset);
            named = true;
        }
    }
    notes.end_all(c.tick, out);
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
