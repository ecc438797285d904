// Standard MIDI File 1.0: an "MThd" header chunk, then track chunks ("MTrk") among chunks of
// other types, which are skipped. Every read is bounded by the chunk it belongs to.
//
// Running status: a channel message (80..EF) sets it; a system exclusive event (F0, F7)
// clears it, as the standard says; a meta event (FF) leaves it as it was, since many
// sequencers carry running status across meta events. A data byte where there is no running
// status is an error.
#include "midi.hpp"

#include "../common/failure.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace midi {

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& problem, std::size_t offset) {
    throw common::failure("MIDIファイル " + name + " を読めません: " + problem + "（オフセット " +
                          std::to_string(offset) + "）");
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint16_t be16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}

struct reader {
    const std::uint8_t* bytes;
    const std::string& name;
    cursor& c;

    std::uint8_t byte(const char* what) {
        if (c.pos >= c.end)
            fail(name, std::string(what) + "の途中でトラックが終わっています", c.pos);
        return bytes[c.pos++];
    }

    std::uint32_t vlq(const char* what) {
        if (c.end - c.pos >= 4) {
            // Room for the longest number: no byte needs its own bounds check.
            const std::uint8_t* p = bytes + c.pos;
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                v = v << 7 | (p[i] & 0x7F);
                if (!(p[i] & 0x80)) {
                    c.pos += i + 1;
                    return v;
                }
            }
            fail(name, std::string(what) + "の可変長数値が4バイトを超えています", c.pos + 3);
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = byte(what);
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        fail(name, std::string(what) + "の可変長数値が4バイトを超えています", c.pos - 1);
    }

    std::uint8_t data_byte() {
        std::size_t at = c.pos;
        std::uint8_t b = byte("チャンネルメッセージ");
        if (b & 0x80) fail(name, "チャンネルメッセージのデータバイトが 0x80 以上です", at);
        return b;
    }

    // Skips `length` bytes of an event's data, checking that they lie inside the track.
    std::size_t skip(std::uint32_t length, const char* what, std::size_t at) {
        if (length > c.end - c.pos)
            fail(name, std::string(what) + "がトラックの終わりを越えています", at);
        std::size_t start = c.pos;
        c.pos += length;
        return start;
    }

    void meta(event& e, std::size_t at) {
        std::uint8_t type = byte("メタイベント");
        std::uint32_t length = vlq("メタイベント");
        std::size_t data = skip(length, "メタイベント", at);
        const std::uint8_t* p = bytes + data;
        switch (type) {
        case 0x51:
            if (length != 3) fail(name, "テンポ設定の長さが3バイトではありません", at);
            e.k = kind::set_tempo;
            e.tempo = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            if (e.tempo == 0) fail(name, "テンポ設定の値が0です", at);
            break;
        case 0x58:
            if (length != 4) fail(name, "拍子記号の長さが4バイトではありません", at);
            e.k = kind::time_signature;
            e.numerator = p[0];
            e.denominator_exp = p[1];
            break;
        case 0x2F:
            e.k = kind::end_of_track;
            break;
        default:
            e.k = kind::other_meta;
        }
    }
};

} // namespace

// Reads the event at the cursor into c.next; marks the cursor done at the track's end.
static void advance(const file& f, cursor& c, std::uint32_t track, const std::string& name) {
    if (c.done || c.pos >= c.end) {
        c.done = true;
        return;
    }
    reader r{f.bytes.data(), name, c};
    event& e = c.next;
    e = event{};
    e.track = track;
    c.tick += r.vlq("デルタタイム");
    e.tick = c.tick;
    e.offset = c.pos;
    std::uint8_t status = r.byte("イベント");
    if (status < 0x80) {
        if (c.running == 0)
            fail(name, "ランニングステータスのないデータバイトがあります", e.offset);
        status = c.running;
        --c.pos;
    }
    if (status < 0xF0) {
        c.running = status;
        std::uint8_t type = status >> 4;
        std::uint8_t first = r.data_byte();
        std::uint8_t second = (type == 0xC || type == 0xD) ? 0 : r.data_byte();
        if (type == 0x9) {
            e.k = kind::note_on;
            e.channel = status & 0x0F;
            e.note = first;
            e.velocity = second;
        } else {
            e.k = kind::other_channel;
        }
    } else if (status == 0xF0 || status == 0xF7) {
        c.running = 0;
        e.k = kind::sysex;
        r.skip(r.vlq("システムエクスクルーシブ"), "システムエクスクルーシブ", e.offset);
    } else if (status == 0xFF) {
        r.meta(e, e.offset);
        // Whatever follows End of Track in the chunk is not part of the track.
        if (e.k == kind::end_of_track) c.end = c.pos;
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", status);
        fail(name, std::string("ファイルに置けないステータスバイト ") + hex + " があります",
             e.offset);
    }
}

namespace {

// What checking a run of tracks found.
struct tally {
    std::array<std::uint64_t, 16> note_ons{};
    std::int64_t end_tick = 0;
    std::exception_ptr failure; // the first track's failure, which ends the run
};

void check_run(const file& f, std::uint32_t from, std::uint32_t to, const std::string& name,
               tally& out) {
    try {
        for (std::uint32_t t = from; t < to; ++t) {
            cursor c{f.tracks[t].begin, f.tracks[t].end, 0, 0, false, {}};
            for (advance(f, c, t, name); !c.done; advance(f, c, t, name))
                if (c.next.k == kind::note_on) ++out.note_ons[c.next.channel];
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
    if (n >= 2 && f.bytes.size() >= (std::size_t(1) << 20) &&
        std::thread::hardware_concurrency() >= 2) {
        const std::size_t middle = (f.tracks.front().begin + f.tracks.back().end) / 2;
        half = 1;
        while (half < n - 1 && f.tracks[half].end <= middle) ++half;
    }
    tally first, second;
    if (half < n) {
        try {
            std::jthread other([&] { check_run(f, half, n, name, second); });
            check_run(f, 0, half, name, first);
        } catch (const std::system_error&) {
            // No second thread to be had: the second half is checked here as well.
            first = tally{};
            second = tally{};
            half = n;
        }
    }
    if (half == n) check_run(f, 0, n, name, first);
    for (const tally* part : {&first, &second}) {
        if (part->failure) std::rethrow_exception(part->failure);
        for (std::size_t ch = 0; ch < 16; ++ch) f.note_ons[ch] += part->note_ons[ch];
        f.end_tick = std::max(f.end_tick, part->end_tick);
    }
}

} // namespace

file parse(std::vector<std::uint8_t> bytes, const std::string& name) {
    file f;
    f.bytes = std::move(bytes);
    const std::uint8_t* b = f.bytes.data();
    const std::size_t size = f.bytes.size();
    if (size < 8 || be32(b) != 0x4D546864) // "MThd"
        fail(name, "Standard MIDI File ではありません（先頭が MThd ではありません）", 0);
    std::uint32_t header_length = be32(b + 4);
    if (header_length < 6) fail(name, "ヘッダーチャンクが6バイトより短いです", 4);
    if (header_length > size - 8) fail(name, "ヘッダーチャンクが途中で切れています", 8);
    f.format = be16(b + 8);
    std::uint16_t track_count = be16(b + 10);
    std::uint16_t division = be16(b + 12);
    if (f.format == 2) fail(name, "フォーマット2には対応していません", 8);
    if (f.format > 2) fail(name, "フォーマット " + std::to_string(f.format) + " は不明です", 8);
    if (division & 0x8000) fail(name, "SMPTEタイムコードの分解能には対応していません", 12);
    f.timebase = division;

    std::size_t pos = 8 + std::size_t(header_length);
    while (f.tracks.size() < track_count) {
        if (size - pos < 8)
            fail(name,
                 "トラックが足りません（ヘッダーでは " + std::to_string(track_count) +
                     " 個、見つかったのは " + std::to_string(f.tracks.size()) + " 個）",
                 pos);
        std::uint32_t length = be32(b + pos + 4);
        if (length > size - pos - 8) fail(name, "チャンクが途中で切れています", pos);
        if (be32(b + pos) == 0x4D54726B) // "MTrk"
            f.tracks.push_back(track{pos + 8, pos + 8 + length});
        pos += 8 + std::size_t(length);
    }

    check_tracks(f, name);
    return f;
}

} // namespace midi

namespace midi {

namespace {

// Heap order: the earliest tick first, and the earlier track among equal ticks.
bool later(const stream::slot& a, const stream::slot& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
}

// Moves the top slot down to its place; the rest of the heap is in order.
void sift_down(std::vector<stream::slot>& heap) {
    const std::size_t n = heap.size();
    if (n < 2) return;
    const stream::slot top = heap[0];
    std::size_t i = 0;
    for (;;) {
        std::size_t least = 2 * i + 1;
        if (least >= n) break;
        if (least + 1 < n && later(heap[least], heap[least + 1])) ++least;
        if (!later(top, heap[least])) break;
        heap[i] = heap[least];
        i = least;
    }
    heap[i] = top;
}

const std::string no_name;

} // namespace

stream open(const file& f) {
    stream s;
    s.f = &f;
    s.cursors.resize(f.tracks.size());
    for (std::uint32_t t = 0; t < f.tracks.size(); ++t) {
        cursor& c = s.cursors[t];
        c.pos = f.tracks[t].begin;
        c.end = f.tracks[t].end;
        advance(f, c, t, no_name);
        if (!c.done) s.heap.push_back({c.next.tick, t});
    }
    // The tracks come in order, so the slots that start at the same tick are in heap order
    // already; a stable sort puts the rest in order as well.
    std::stable_sort(s.heap.begin(), s.heap.end(),
                     [](const stream::slot& a, const stream::slot& b) { return a.tick < b.tick; });
    return s;
}

bool next(stream& s, event& out) {
    if (s.heap.empty()) return false;
    std::uint32_t t = s.heap.front().track;
    cursor& c = s.cursors[t];
    out = c.next;
    advance(*s.f, c, t, no_name);
    if (c.done) {
        s.heap.front() = s.heap.back();
        s.heap.pop_back();
    } else {
        s.heap.front().tick = c.next.tick;
    }
    sift_down(s.heap);
    return true;
}

void for_each_batch(const file& f, const std::function<void(std::span<const event>)>& take) {
    constexpr std::size_t batch = 4096, slots = 4;
    std::vector<event> events;
    auto fill = [&](stream& s, event* out) {
        std::size_t n = 0;
        while (n < batch && next(s, out[n])) ++n;
        return n;
    };
    auto merge_here = [&] {
        events.resize(batch);
        stream s = open(f);
        for (std::size_t n = batch; n == batch;) {
            n = fill(s, events.data());
            if (n > 0) take(std::span<const event>(events.data(), n));
        }
    };
    // Below this size the second thread costs more than it saves.
    if (f.bytes.size() < (std::size_t(1) << 16) || std::thread::hardware_concurrency() < 2)
        return merge_here();

    // A ring of batches: the merging thread fills batch `produced % slots` while fewer than
    // `slots` are waiting, and this thread takes them in order.
    events.resize(batch * slots);
    std::array<std::size_t, slots> sizes{};
    std::size_t produced = 0, consumed = 0;
    std::exception_ptr failure;
    std::mutex m;
    std::condition_variable_any changed;
    std::jthread merging;
    try {
        merging = std::jthread([&](std::stop_token stop) {
            try {
                stream s = open(f);
                for (std::size_t n = batch; n == batch;) {
                    {
                        std::unique_lock lock(m);
                        if (!changed.wait(lock, stop, [&] { return produced - consumed < slots; }))
                            return;
                    }
                    n = fill(s, &events[(produced % slots) * batch]);
                    {
                        std::lock_guard lock(m);
                        sizes[produced % slots] = n;
                        ++produced;
                    }
                    changed.notify_all();
                }
            } catch (...) {
                std::lock_guard lock(m);
                failure = std::current_exception();
                sizes[produced % slots] = 0;
                ++produced;
            }
            changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No second thread to be had.
        return merge_here();
    }
    for (std::size_t n = batch; n == batch;) {
        std::size_t k;
        {
            std::unique_lock lock(m);
            changed.wait(lock, [&] { return produced > consumed; });
            k = consumed % slots;
            n = sizes[k];
            if (n < batch && failure) std::rethrow_exception(failure);
        }
        // Where `take` throws, leaving this scope stops the merging thread and waits for it.
        if (n > 0) take(std::span<const event>(&events[k * batch], n));
        {
            std::lock_guard lock(m);
            ++consumed;
        }
        changed.notify_all();
    }
}

std::vector<event> merged(const file& f) {
    std::vector<event> out;
    stream s = open(f);
    event e;
    while (next(s, e)) out.push_back(e);
    return out;
}

} // namespace midi
