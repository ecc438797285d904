// Writes the bundled example song, examples/example.mid (or the path given as the argument).
//
// A format 1 file at 480 ticks per quarter note with four tracks:
//   track 0: the conductor: tempo 120 -> 150 -> 154.999 -> 100 BPM, time signature
//            4/4 -> 3/4 -> 6/8, a text, a key signature and a GM reset (system exclusive);
//   track 1: channel 0, keys (lanes 1 to 7), with Note Off events, and channel 3, the scratch;
//   track 2: channel 1, a second keyboard, using the velocity codes 1, 2 and 127;
//   track 3: channel 2, the background (its job entry sends it to lane 0), and channel 4,
//            which has no sound file and is therefore left out of the chart.
// Channel messages use running status wherever the status repeats, as sequencers write them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct message {
    std::uint32_t at; // absolute position in ticks
    bytes data;       // status byte first
};

// A track's events in any order; they are put in time order when the track is encoded.
struct track {
    std::vector<message> events;
};

void put_vlq(bytes& out, std::uint32_t v) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = std::uint8_t(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

void note_on(track& t, std::uint32_t at, int ch, int note, int velocity) {
    t.events.push_back({at, {std::uint8_t(0x90 | ch), std::uint8_t(note), std::uint8_t(velocity)}});
}

void note_off(track& t, std::uint32_t at, int ch, int note) {
    t.events.push_back({at, {std::uint8_t(0x80 | ch), std::uint8_t(note), 64}});
}

void meta(track& t, std::uint32_t at, std::uint8_t type, const bytes& payload) {
    bytes data{0xFF, type};
    put_vlq(data, std::uint32_t(payload.size()));
    data.insert(data.end(), payload.begin(), payload.end());
    t.events.push_back({at, data});
}

void text(track& t, std::uint32_t at, std::uint8_t type, std::string_view s) {
    meta(t, at, type, bytes(s.begin(), s.end()));
}

void tempo(track& t, std::uint32_t at, std::uint32_t microseconds) {
    meta(t, at, 0x51,
         {std::uint8_t(microseconds >> 16), std::uint8_t(microseconds >> 8),
          std::uint8_t(microseconds)});
}

void time_signature(track& t, std::uint32_t at, int numerator, int denominator_exp) {
    meta(t, at, 0x58, {std::uint8_t(numerator), std::uint8_t(denominator_exp), 24, 8});
}

// The track's chunk data, ended by End of Track at `end`. A channel message leaves out its
// status byte when it repeats the running status; meta and system exclusive events end the
// running status, as the standard asks of writers.
bytes encode(track t, std::uint32_t end) {
    std::stable_sort(t.events.begin(), t.events.end(),
                     [](const message& a, const message& b) { return a.at < b.at; });
    t.events.push_back({end, {0xFF, 0x2F, 0x00}});
    bytes out;
    std::uint32_t tick = 0;
    std::uint8_t running = 0;
    for (const message& m : t.events) {
        put_vlq(out, m.at - tick);
        tick = m.at;
        const bool channel = m.data[0] < 0xF0;
        const bool skip = channel && m.data[0] == running;
        running = channel ? m.data[0] : 0;
        out.insert(out.end(), m.data.begin() + (skip ? 1 : 0), m.data.end());
    }
    return out;
}

void put_chunk(bytes& out, std::string_view type, const bytes& data) {
    out.insert(out.end(), type.begin(), type.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(data.size() >> shift));
    out.insert(out.end(), data.begin(), data.end());
}

constexpr std::uint32_t quarter = 480;
constexpr std::uint32_t bar44 = 4 * quarter;       // bars 1 and 2
constexpr std::uint32_t bar34 = 3 * quarter;       // bars 3 and 4, then 6/8 bars of the same length
constexpr std::uint32_t at_34 = 2 * bar44;         // 3840
constexpr std::uint32_t at_68 = at_34 + 2 * bar34; // 6720
constexpr std::uint32_t song_end = at_68 + 2 * bar34; // 9600

bytes conductor() {
    track t;
    text(t, 0, 0x03, "サンプル曲");
    tempo(t, 0, 500000); // 120 BPM
    time_signature(t, 0, 4, 2);
    meta(t, 0, 0x59, {0, 0});                                            // C major
    t.events.push_back({0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}); // GM reset
    tempo(t, bar44, 400000);                                             // 150 BPM
    text(t, at_34, 0x01, "3/4");
    time_signature(t, at_34, 3, 2);
    tempo(t, at_34, 387097); // 154.999 BPM: truncated, not rounded
    time_signature(t, at_68, 6, 3);
    tempo(t, at_68, 600000); // 100 BPM
    return encode(t, song_end);
}

bytes keys() {
    track t;
    text(t, 0, 0x03, "keys");
    // Channel 0: one note a quarter, with its Note Off an eighth later.
    const int melody[] = {60, 62, 64, 65, 67, 69, 71, 72, 59, 48};
    std::uint32_t at = 0;
    for (int n : melody) {
        note_on(t, at, 0, n, n == 72 ? 127 : 100);
        note_off(t, at + quarter / 2, 0, n);
        at += quarter;
    }
    // Channel 3, the scratch, on the first beat of the 3/4 and the 6/8 bars.
    for (std::uint32_t s = at_34; s < song_end; s += bar34) note_on(t, s, 3, 36, 100);
    return encode(t, song_end - quarter);
}

bytes keyboard() {
    track t;
    text(t, 0, 0x03, "keyboard");
    // Channel 1 from the 3/4 bars on; no Note Off events, which the chart does not need.
    struct step {
        std::uint32_t at;
        int note, velocity;
    };
    const step steps[] = {
        {at_34, 48, 90},
        {at_34 + quarter, 50, 90},
        {at_34 + 2 * quarter, 52, 1}, // background, the sound carries on
        {at_34 + bar34, 53, 90},
        {at_34 + bar34 + quarter, 55, 2},       // background, the sound starts again
        {at_34 + bar34 + 2 * quarter, 57, 127}, // its lane, the sound starts again
        {at_68, 48, 90},
        {at_68, 52, 90}, // a chord: two notes at one position
        {at_68 + quarter * 3 / 2, 55, 90},
        {at_68 + bar34, 60, 64},
    };
    for (const step& s : steps) note_on(t, s.at, 1, s.note, s.velocity);
    return encode(t, at_68 + bar34);
}

bytes background() {
    track t;
    text(t, 0, 0x03, "background");
    note_on(t, 0, 2, 60, 100);
    note_on(t, bar44, 2, 60, 100);
    note_on(t, at_34, 2, 60, 127);
    note_on(t, at_68, 2, 60, 100);
    note_on(t, at_68, 4, 60, 100); // no sound file for channel 4
    return encode(t, at_68);
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "examples/example.mid";
    const bytes tracks[] = {conductor(), keys(), keyboard(), background()};
    bytes file;
    put_chunk(file, "MThd",
              {0, 1, 0, std::uint8_t(std::size(tracks)), quarter >> 8, quarter & 0xFF});
    for (const bytes& t : tracks) put_chunk(file, "MTrk", t);

    std::FILE* out = std::fopen(path, "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}
