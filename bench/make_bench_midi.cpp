// Writes a large synthetic Standard MIDI File for the benchmark.
//
// The notes form one time-ordered sequence whatever the track count: each note gets its tick,
// channel, note number and velocity from the seed, and only then a track. So the same seed
// with 1 track or with 1000 tracks gives the same notes at the same positions, and the charts
// differ only in the order of notes that share a tick. Tempo and time signature changes are
// spread evenly over the song in the first track. With --note-offs 1 every note ends with a
// Note Off a sixteenth to a half note later (from a seed of their own, so the notes stay the
// same), for jobs that make long notes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct options {
    std::uint64_t notes = 1'000'000;
    std::uint32_t tracks = 64;
    int channels = 16;
    std::uint64_t tempos = 100;
    std::uint64_t signatures = 20;
    int velocity_codes = 10; // percent of notes with velocity 1, 2 or 127
    std::uint64_t seed = 1;
    int resolution = 480;
    bool note_offs = false;
    std::string out;
};

constexpr std::string_view usage =
    "usage: make_bench_midi -o FILE [--notes N] [--tracks N] [--channels 1..16]\n"
    "                       [--tempos N] [--signatures N] [--velocity-codes 0..100]\n"
    "                       [--seed N] [--resolution 1..32767] [--note-offs 0|1]\n";

[[noreturn]] void die(std::string_view why) {
    std::cerr << "make_bench_midi: " << why << "\n" << usage;
    std::exit(2);
}

std::uint64_t number(const char* text, std::uint64_t low, std::uint64_t high) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < low || v > high)
        die(std::string("bad number: ") + text);
    return v;
}

options parse_args(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (i + 1 >= argc) die(std::string("missing value after ") + argv[i]);
        const char* v = argv[++i];
        if (a == "-o")
            o.out = v;
        else if (a == "--notes")
            o.notes = number(v, 0, 1'000'000'000);
        else if (a == "--tracks")
            o.tracks = std::uint32_t(number(v, 1, 65535));
        else if (a == "--channels")
            o.channels = int(number(v, 1, 16));
        else if (a == "--tempos")
            o.tempos = number(v, 0, 100'000'000);
        else if (a == "--signatures")
            o.signatures = number(v, 0, 100'000'000);
        else if (a == "--velocity-codes")
            o.velocity_codes = int(number(v, 0, 100));
        else if (a == "--seed")
            o.seed = number(v, 0, UINT64_MAX);
        else if (a == "--resolution")
            o.resolution = int(number(v, 1, 32767));
        else if (a == "--note-offs")
            o.note_offs = number(v, 0, 1) == 1;
        else
            die(std::string("unknown option ") + argv[i - 1]);
    }
    if (o.out.empty()) die("no output file (-o)");
    return o;
}

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
struct rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// A Note Off still to come: its tick, status and note.
struct pending_off {
    std::uint64_t tick;
    std::uint8_t status, key;
    bool operator>(const pending_off& o) const { return tick > o.tick; }
};

struct track_text {
    std::string bytes;
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    std::vector<pending_off> offs; // a min-heap by tick
};

void put_vlq(std::string& out, std::uint64_t v) {
    char buf[10];
    int n = 0;
    buf[n++] = char(v & 0x7F);
    while (v >>= 7) buf[n++] = char(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(buf[--n]);
}

void put_delta(track_text& t, std::uint64_t tick) {
    put_vlq(t.bytes, tick - t.tick);
    t.tick = tick;
}

void put_meta(track_text& t, std::uint64_t tick, std::uint8_t type, std::string_view data) {
    put_delta(t, tick);
    t.bytes.push_back(char(0xFF));
    t.bytes.push_back(char(type));
    put_vlq(t.bytes, data.size());
    t.bytes.append(data);
}

// The n-th of `count` changes lies at n/count of the song.
struct changes {
    std::uint64_t count;
    std::uint64_t end;
    std::uint64_t done = 0;
    std::uint64_t tick() const { return count == 0 ? 0 : end / count * done; }
    bool due(std::uint64_t t) const { return done < count && tick() <= t; }
};

void put_tempo(track_text& t, std::uint64_t tick, rng& r) {
    std::uint32_t us = std::uint32_t(300'000 + r.below(600'000)); // 100 to 200 BPM
    char data[3] = {char(us >> 16), char(us >> 8), char(us)};
    put_meta(t, tick, 0x51, std::string_view(data, 3));
}

void put_signature(track_text& t, std::uint64_t tick, std::uint64_t n) {
    static constexpr char sigs[][2] = {{4, 2}, {3, 2}, {6, 3}, {7, 3}, {5, 2}, {2, 1}};
    const char* s = sigs[n % std::size(sigs)];
    char data[4] = {s[0], s[1], 24, 8};
    put_meta(t, tick, 0x58, std::string_view(data, 4));
}

void put_event(track_text& t, std::uint64_t tick, std::uint8_t status, std::uint8_t key,
               std::uint8_t vel) {
    put_delta(t, tick);
    if (status != t.running) t.bytes.push_back(char(status));
    t.running = status;
    t.bytes.push_back(char(key));
    t.bytes.push_back(char(vel));
}

// Emits the track's Note Offs due up to this tick.
void put_offs(track_text& t, std::uint64_t up_to) {
    while (!t.offs.empty() && t.offs.front().tick <= up_to) {
        std::pop_heap(t.offs.begin(), t.offs.end(), std::greater<>());
        const pending_off off = t.offs.back();
        t.offs.pop_back();
        put_event(t, off.tick, off.status, off.key, 64);
    }
}

// Emits the tempo and signature changes due up to this tick into the first track.
void put_changes(track_text& t, changes& tempos, changes& sigs, std::uint64_t up_to, rng& r) {
    for (;;) {
        bool tempo = tempos.due(up_to), sig = sigs.due(up_to);
        if (!tempo && !sig) return;
        // The track's Note Offs before the change, to keep its events in order.
        put_offs(t, tempo && (!sig || tempos.tick() <= sigs.tick()) ? tempos.tick() : sigs.tick());
        if (tempo && (!sig || tempos.tick() <= sigs.tick())) {
            put_tempo(t, tempos.tick(), r);
            ++tempos.done;
        } else {
            put_signature(t, sigs.tick(), sigs.done);
            ++sigs.done;
        }
    }
}

std::uint64_t gap(rng& r, int resolution) {
    // Chords, sixteenths, eighths and quarters.
    static constexpr int per_quarter[] = {0, 4, 2, 1};
    int q = per_quarter[r.below(4)];
    return q == 0 ? 0 : std::uint64_t(resolution / q);
}

std::uint8_t velocity(rng& r, int codes) {
    static constexpr std::uint8_t code[] = {1, 2, 127};
    if (int(r.below(100)) < codes) return code[r.below(3)];
    std::uint8_t v = std::uint8_t(r.below(125)); // 0..124, skipping 1 and 2
    return v < 1 ? v : std::uint8_t(v + 2);
}

void put_be(std::ostream& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.put(char(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    const options o = parse_args(argc, argv);

    // The song's end, needed to spread the changes, comes from a dry run of the gaps.
    std::uint64_t end = 0;
    {
        rng g{o.seed};
        for (std::uint64_t i = 0; i < o.notes; ++i) end += gap(g, o.resolution);
    }

    std::vector<track_text> tracks(o.tracks);
    for (std::uint32_t i = 0; i < o.tracks; ++i)
        put_meta(tracks[i], 0, 0x03, "bench " + std::to_string(i));
    rng gaps{o.seed}, notes{o.seed ^ 0xA5A5A5A5ull}, metas{o.seed ^ 0x5A5A5A5Aull},
        lengths{o.seed ^ 0x3C3C3C3Cull};
    changes tempos{o.tempos, end}, sigs{o.signatures, end};
    std::uint64_t tick = 0;
    for (std::uint64_t i = 0; i < o.notes; ++i) {
        tick += gap(gaps, o.resolution);
        put_changes(tracks[0], tempos, sigs, tick, metas);
        std::uint8_t channel = std::uint8_t(notes.below(std::uint64_t(o.channels)));
        std::uint8_t key = std::uint8_t(36 + notes.below(60));
        std::uint8_t vel = velocity(notes, o.velocity_codes);
        track_text& t = tracks[i % o.tracks];
        put_offs(t, tick);
        put_event(t, tick, std::uint8_t(0x90 | channel), key, vel);
        if (o.note_offs) {
            const std::uint64_t length = std::uint64_t(o.resolution) * (1 + lengths.below(8)) / 4;
            t.offs.push_back({tick + length, std::uint8_t(0x80 | channel), key});
            std::push_heap(t.offs.begin(), t.offs.end(), std::greater<>());
        }
    }
    put_changes(tracks[0], tempos, sigs, UINT64_MAX, metas);
    for (track_text& t : tracks) {
        put_offs(t, UINT64_MAX);
        put_meta(t, t.tick, 0x2F, {});
    }

    std::ofstream out(o.out, std::ios::binary);
    if (!out) die("cannot open " + o.out);
    out.write("MThd", 4);
    put_be(out, 6, 4);
    put_be(out, o.tracks == 1 ? 0 : 1, 2);
    put_be(out, o.tracks, 2);
    put_be(out, std::uint32_t(o.resolution), 2);
    for (const track_text& t : tracks) {
        if (t.bytes.size() > UINT32_MAX) die("a track is longer than 4 GiB; use more tracks");
        out.write("MTrk", 4);
        put_be(out, std::uint32_t(t.bytes.size()), 4);
        out.write(t.bytes.data(), std::streamsize(t.bytes.size()));
    }
    out.close();
    if (!out) die("cannot write " + o.out);
    return 0;
}
