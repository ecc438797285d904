// Helpers for writing Standard MIDI File bytes in tests, so that fixtures read as annotated
// byte lists: chunk("MTrk", cat({vlq(0), {0x90, 60, 64}, ...})).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace smf {

using bytes = std::vector<std::uint8_t>;

// Bytes from hexadecimal pairs; spaces are skipped, so that fixtures can be laid out and
// annotated: hex("FF 2F 00").
inline bytes hex(std::string_view text) {
    bytes out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        ++i;
    }
    return out;
}

// The bytes as a string, for writing them to a file or splicing them into a text.
inline std::string text(const bytes& b) {
    return {b.begin(), b.end()};
}

inline bytes be16(std::uint32_t v) {
    return {std::uint8_t(v >> 8), std::uint8_t(v)};
}

inline bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A variable-length quantity: seven bits per byte, most significant first, the high bit set on
// every byte but the last.
inline bytes vlq(std::uint32_t v) {
    bytes out{std::uint8_t(v & 0x7F)};
    while (v >>= 7) out.insert(out.begin(), std::uint8_t(0x80 | (v & 0x7F)));
    return out;
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The four-character type, the data's length, then the data.
inline bytes chunk(std::string_view type, const bytes& data) {
    bytes out(type.begin(), type.end());
    bytes len = be32(std::uint32_t(data.size()));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A six-byte header chunk with a ticks-per-quarter-note division.
inline bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    return chunk("MThd", cat({be16(format), be16(tracks), be16(division)}));
}

// Common events, each with its delta time in front.
inline bytes end_of_track(std::uint32_t delta = 0) {
    return cat({vlq(delta), {0xFF, 0x2F, 0x00}});
}

inline bytes set_tempo(std::uint32_t delta, std::uint32_t tempo) {
    return cat({vlq(delta),
                {0xFF, 0x51, 0x03, std::uint8_t(tempo >> 16), std::uint8_t(tempo >> 8),
                 std::uint8_t(tempo)}});
}

inline bytes time_signature(std::uint32_t delta, std::uint8_t numerator,
                            std::uint8_t denominator_exp) {
    return cat({vlq(delta), {0xFF, 0x58, 0x04, numerator, denominator_exp, 24, 8}});
}

inline bytes note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t note,
                     std::uint8_t velocity) {
    return cat({vlq(delta), {std::uint8_t(0x90 | channel), note, velocity}});
}

// A whole file: format 0 for one track, format 1 for more.
inline bytes file(std::uint16_t division, std::initializer_list<bytes> tracks) {
    bytes out = header(tracks.size() == 1 ? 0 : 1, std::uint16_t(tracks.size()), division);
    for (const bytes& t : tracks) {
        bytes c = chunk("MTrk", t);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

} // namespace smf
