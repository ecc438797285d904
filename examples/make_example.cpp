// Writes the bundled example song, examples/example.mid (or the path given as the argument);
// with --sounds FOLDER, the example's sound files instead, so that its chart plays music.
//
// A format 1 file at 480 ticks per quarter note with four tracks:
//   track 0: the conductor: tempo 120 -> 150 -> 154.999 -> 100 BPM, time signature
//            4/4 -> 3/4 -> 6/8, a text, a key signature and a GM reset (system exclusive);
//   track 1: channel 0, keys (lanes 1 to 7), with Note Off events, and channel 3, the scratch;
//   track 2: channel 1, a second keyboard, using the velocity codes 1, 2 and 127;
//   track 3: channel 2, the background (its job entry sends it to lane 0), and channel 4,
//            which has no sound file and is therefore left out of the chart.
// Channel messages use running status wherever the status repeats, as sequencers write them.
//
// The sound files are stems, as a chart's sound files are meant to be: each channel's file
// runs on from its channel's first note, and each note plays it on from where the song is,
// except where a note starts it again (velocity 127 or 2). Each note's own tone is written
// where its slice of the file lies, unless an earlier slice took that stretch already (after a
// restart the file is heard from its start again). 22050 Hz, 16-bit mono: small files.
#include <algorithm>
#include <cmath>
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

// A Note On as the chart takes it: where, which channel, which note, its velocity.
struct played {
    std::uint32_t at;
    int ch, note, velocity;
};

// A track's events in any order; they are put in time order when the track is encoded.
struct track {
    std::vector<message> events;
    std::vector<played> notes;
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
    t.notes.push_back({at, ch, note, velocity});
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

track conductor_track() {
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
    return t;
}

// The conductor's tempos: (tick, microseconds per quarter note).
constexpr std::pair<std::uint32_t, double> tempos[] = {
    {0, 500000}, {bar44, 400000}, {at_34, 387097}, {at_68, 600000}};

double seconds(std::uint32_t tick) {
    double t = 0;
    for (std::size_t i = 0; i < std::size(tempos); ++i) {
        const std::uint32_t from = tempos[i].first;
        const std::uint32_t to = i + 1 < std::size(tempos) ? tempos[i + 1].first : UINT32_MAX;
        if (tick <= from) break;
        t += double(std::min(tick, to) - from) * tempos[i].second / 1e6 / quarter;
    }
    return t;
}

track keys() {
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
    return t;
}

track keyboard() {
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
    return t;
}

track background() {
    track t;
    text(t, 0, 0x03, "background");
    note_on(t, 0, 2, 60, 100);
    note_on(t, bar44, 2, 60, 100);
    note_on(t, at_34, 2, 60, 127);
    note_on(t, at_68, 2, 60, 100);
    note_on(t, at_68, 4, 60, 100); // no sound file for channel 4
    return t;
}

// --- the sound files ---

constexpr int rate = 22050;

// A channel's voice: how a note of it sounds `t` seconds after it began.
double voice(int ch, int note, double t) {
    const double f = 440 * std::pow(2.0, (note - 69) / 12.0), pi = 3.141592653589793;
    const double attack = std::min(1.0, t / 0.005);
    switch (ch) {
    case 2: // a soft chord, slowly fading
        return attack * std::exp(-0.8 * t) * 0.12 *
               (std::sin(2 * pi * f * t) + std::sin(2 * pi * f * 1.25 * t) +
                std::sin(2 * pi * f * 1.5 * t));
    case 3: { // a short click of noise, the same every time
        const double noise = std::sin(t * 12345.678 * (1 + t)) * std::sin(t * 98765.4);
        return std::exp(-30 * t) * 0.5 * noise;
    }
    default: // a plucked tone with two overtones
        return attack * std::exp(-3.0 * t) * 0.3 *
               (std::sin(2 * pi * f * t) + 0.4 * std::sin(4 * pi * f * t) +
                0.2 * std::sin(6 * pi * f * t));
    }
}

// The channel's stem: each slice (the notes at one tick) gets its notes' tones where it lies
// in the file, as the chart plays the file.
std::vector<std::int16_t> stem(std::vector<played> notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const played& a, const played& b) { return a.at < b.at; });
    std::vector<double> samples;
    std::vector<bool> taken;
    double restart = 0;
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t j = i;
        bool again = i == 0;
        while (j < notes.size() && notes[j].at == notes[i].at) {
            again = again || notes[j].velocity == 127 || notes[j].velocity == 2;
            ++j;
        }
        const double at = seconds(notes[i].at);
        if (again) restart = at;
        const double length = j < notes.size() ? seconds(notes[j].at) - at : 2.0;
        const auto first = std::size_t(std::lround((at - restart) * rate));
        const auto count = std::size_t(std::lround(length * rate));
        if (samples.size() < first + count) {
            samples.resize(first + count);
            taken.resize(first + count);
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (taken[first + k]) continue;
            for (std::size_t n = i; n < j; ++n)
                samples[first + k] += voice(notes[n].ch, notes[n].note, double(k) / rate);
            taken[first + k] = true;
        }
        i = j;
    }
    std::vector<std::int16_t> out;
    for (double v : samples)
        out.push_back(std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000)));
    return out;
}

void put_le(bytes& out, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

bytes wav(const std::vector<std::int16_t>& samples) {
    bytes out;
    const auto data = std::uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_le(out, 36 + data, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);
    put_le(out, 1, 2); // PCM
    put_le(out, 1, 2); // mono
    put_le(out, rate, 4);
    put_le(out, rate * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, data, 4);
    for (std::int16_t s : samples) put_le(out, std::uint16_t(s), 2);
    return out;
}

bool write_file(const std::string& path, const bytes& data) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out && std::fwrite(data.data(), 1, data.size(), out) == data.size() &&
        std::fclose(out) == 0)
        return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const track tracks[] = {conductor_track(), keys(), keyboard(), background()};
    if (argc > 2 && std::string_view(argv[1]) == "--sounds") {
        // The job's wav_files, by channel; channel 4 has none.
        const char* names[] = {"piano.wav", "bass.wav", "bgm.wav", "scratch.wav"};
        for (int ch = 0; ch < int(std::size(names)); ++ch) {
            std::vector<played> notes;
            for (const track& t : tracks)
                for (const played& p : t.notes)
                    if (p.ch == ch) notes.push_back(p);
            if (!write_file(std::string(argv[2]) + "/" + names[ch], wav(stem(notes)))) return 1;
        }
        return 0;
    }
    const char* path = argc > 1 ? argv[1] : "examples/example.mid";
    const std::uint32_t ends[] = {song_end, song_end - quarter, at_68 + bar34, at_68};
    bytes file;
    put_chunk(file, "MThd",
              {0, 1, 0, std::uint8_t(std::size(tracks)), quarter >> 8, quarter & 0xFF});
    for (std::size_t i = 0; i < std::size(tracks); ++i)
        put_chunk(file, "MTrk", encode(tracks[i], ends[i]));
    return write_file(path, file) ? 0 : 1;
}
