// What the MIDI reader's tests share: parsing a fixture, and events shown as short lines.
#pragma once

#include "midi/midi.hpp"
#include "smf_bytes.hpp"

#include <string>
#include <vector>

namespace midi_show {

inline midi::file parse(const smf::bytes& b) {
    return midi::parse(b, "song.mid");
}

// One event as a short line: tick, track, then what it is.
inline std::string show(const midi::event& e) {
    std::string out = std::to_string(e.tick) + " t" + std::to_string(e.track) + " ";
    switch (e.k) {
    case midi::kind::note_on:
        return out + "on " + std::to_string(e.channel) + " " + std::to_string(e.note) + " " +
               std::to_string(e.velocity);
    case midi::kind::note_off:
        return out + "off " + std::to_string(e.channel) + " " + std::to_string(e.note) + " " +
               std::to_string(e.velocity);
    case midi::kind::other_channel:
        return out + "channel";
    case midi::kind::sysex:
        return out + "sysex";
    case midi::kind::set_tempo:
        return out + "tempo " + std::to_string(e.tempo);
    case midi::kind::time_signature:
        return out + "sig " + std::to_string(e.numerator) + "/2^" +
               std::to_string(e.denominator_exp);
    case midi::kind::end_of_track:
        return out + "end";
    case midi::kind::other_meta:
        return out + "meta";
    }
    return out + "?";
}

inline std::vector<std::string> stream_of(const smf::bytes& b) {
    midi::file f = parse(b);
    std::vector<std::string> out;
    for (const midi::event& e : midi::merged(f)) out.push_back(show(e));
    return out;
}

} // namespace midi_show
