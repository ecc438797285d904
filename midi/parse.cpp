// The check of a whole file: its header, its chunks, and every event of every track.
#include "stream.hpp"

#include "ahead.hpp"

#include <algorithm>
#include <exception>

namespace midi {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t be16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}

} // namespace

namespace {

// What checking a run of tracks found.
struct tally {
    std::array<std::uint64_t, 16> note_ons{};
    std::int64_t end_tick = 0;
    std::exception_ptr failure; // the first track's failure, which ends the run
};

// Nothing may escape from here, since run_both takes only jobs that do not throw; a failure is
// kept in `out` for check_tracks to rethrow on the calling thread.
void check_run(const file& f, std::uint32_t from, std::uint32_t to, const std::string& name,
               tally& out) {
    try {
        for (std::uint32_t t = from; t < to; ++t) {
            // Tick and running status start from zero in each track, so neither carries over from
            // the track before.
            cursor c{f.tracks[t].begin, f.tracks[t].end, 0, 0, false, {}};
            for (advance(f, c, t, name); !c.done; advance(f, c, t, name))
                if (c.next.k == kind::note_on) ++out.note_ons[c.next.channel];
            // Delta times never go below zero, so the tick where the cursor stops is the track's
            // latest.
            out.end_tick = std::max(out.end_tick, c.tick);
        }
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Checks every track, a large file's tracks in two halves at once. The tracks are checked in
// order within each half, so the failure reported is still that of the first bad track.
void check_tracks(file& f, const std::string& name) {
    const auto n = std::uint32_t(f.tracks.size());
    std::uint32_t half = n;
    if (n >= 2 && f.bytes.size() >= (std::size_t(1) << 20) && midi::two_cores()) {
        // The split is by bytes, not by count of tracks. With data from 22 to 1200000 the middle
        // is 600011; three tracks ending at 1000, 500000 and 1200000 give half = 2, so tracks 0
        // and 1 run against track 2. Starting at 1 and stopping at n - 1 leaves each side at least
        // one track.
        const std::size_t middle = (f.tracks.front().begin + f.tracks.back().end) / 2;
        half = 1;
        while (half < n - 1 && f.tracks[half].end <= middle) ++half;
    }
    tally first, second;
    if (half < n)
        midi::run_both([&] { check_run(f, 0, half, name, first); },
                       [&] { check_run(f, half, n, name, second); });
    else
        check_run(f, 0, n, name, first);
    // The order matters: a failure in the first half must win over one in the second. After a
    // single run `second` is still empty and adds nothing.
    for (const tally* part : {&first, &second}) {
        if (part->failure) std::rethrow_exception(part->failure);
        for (std::size_t ch = 0; ch < 16; ++ch) f.note_ons[ch] += part->note_ons[ch];
        f.end_tick = std::max(f.end_tick, part->end_tick);
    }
}

} // namespace

file parse(std::span<const std::uint8_t> bytes, const std::string& name) {
    return parse(sys::bytes(bytes.begin(), bytes.end()), name);
}

file parse(sys::bytes bytes, const std::string& name) {
    file f;
    f.bytes = std::move(bytes);
    const std::uint8_t* b = f.bytes.data();
    const std::size_t size = f.bytes.size();
    if (size < 8 || be32(b) != 0x4D546864) // "MThd"
        fail(name, "Standard MIDI File ではありません（先頭が MThd ではありません）", 0);
    std::uint32_t header_length = be32(b + 4);
    if (header_length < 6) fail(name, "ヘッダーチャンクが6バイトより短いです", 4);
    // The size check above keeps `size - 8` from wrapping. Together with the minimum of 6 this
    // makes bytes 8 to 13 readable for the three fields below.
    if (header_length > size - 8) fail(name, "ヘッダーチャンクが途中で切れています", 8);
    f.format = be16(b + 8);
    std::uint16_t track_count = be16(b + 10);
    std::uint16_t division = be16(b + 12);
    if (f.format == 2) fail(name, "フォーマット2には対応していません", 8);
    if (f.format > 2) fail(name, "フォーマット " + std::to_string(f.format) + " は不明です", 8);
    if (division & 0x8000) fail(name, "SMPTEタイムコードの分解能には対応していません", 12);
    f.timebase = division;

    // A header longer than 6 bytes is stepped over by its stated length; the usual one puts the
    // first chunk at 14.
    std::size_t pos = 8 + std::size_t(header_length);
    while (f.tracks.size() < track_count) {
        // `pos` never passes `size`, as each length is checked before it is added, so the
        // subtraction cannot wrap.
        if (size - pos < 8)
            fail(name,
                 "トラックが足りません（ヘッダーでは " + std::to_string(track_count) +
                     " 個、見つかったのは " + std::to_string(f.tracks.size()) + " 個）",
                 pos);
        std::uint32_t length = be32(b + pos + 4);
        if (length > size - pos - 8) fail(name, "チャンクが途中で切れています", pos);
        // Chunks of other types do not count towards track_count, and whatever follows the last
        // track needed is not read.
        if (be32(b + pos) == 0x4D54726B) // "MTrk"
            f.tracks.push_back(track{pos + 8, pos + 8 + length});
        pos += 8 + std::size_t(length);
    }

    check_tracks(f, name);
    return f;
}

} // namespace midi
