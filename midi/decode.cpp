// Standard MIDI File 1.0: an "MThd" header chunk, then track chunks ("MTrk") among chunks of
// other types, which are skipped. Every read is bounded by the chunk it belongs to.
//
// Running status: a channel message (80..EF) sets it; a system exclusive event (F0, F7)
// clears it, as the standard says; a meta event (FF) leaves it as it was, since many
// sequencers carry running status across meta events. A data byte where there is no running
// status is an error.
#include "stream.hpp"

#include "../sys/sys.hpp"

#include <bit>
#include <cstdio>

namespace midi {

void fail(const std::string& name, const std::string& problem, std::size_t offset) {
    throw sys::failure("MIDIファイル " + name + " を読めません: " + problem + "（オフセット " +
                       std::to_string(offset) + "）");
}

namespace {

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

// A channel message with room for its longest form (a delta time of 4 bytes, a status and two
// data bytes) read without a branch that depends on the bytes: the bulk of every file. Returns
// false, the cursor untouched, where the event is anything else or has a fault, for the
// reading below to tell which.
bool channel_message(const std::uint8_t* b, cursor& c, std::uint32_t track) {
    const std::uint8_t* p = b + c.pos;
    // The delta time: its length from where the first byte without the high bit is.
    const std::uint32_t w = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                            std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    const std::uint32_t stops = ~w & 0x80808080u;
    if (stops == 0) return false;
    const auto length = std::size_t(std::countr_zero(stops) >> 3) + 1;
    const std::uint32_t all = std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 |
                              std::uint32_t(p[2] & 0x7F) << 7 | std::uint32_t(p[3] & 0x7F);
    const std::uint32_t delta = all >> (7 * (4 - length));
    // The status, or running status where a data byte comes first.
    const std::uint8_t first_byte = p[length];
    const bool running = first_byte < 0x80;
    const std::uint8_t status = running ? c.running : first_byte;
    if (status < 0x80 || status >= 0xF0) return false;
    const std::uint8_t* data = p + length + (running ? 0 : 1);
    const std::uint8_t type = status >> 4;
    const bool two = type != 0xC && type != 0xD;
    const std::uint8_t second = two ? data[1] : 0;
    if ((data[0] | second) & 0x80) return false;
    const bool on = type == 0x9, note = type <= 0x9;
    event& e = c.next;
    e = event{};
    e.track = track;
    c.tick += delta;
    e.tick = c.tick;
    e.offset = c.pos + length;
    e.k = on ? kind::note_on : note ? kind::note_off : kind::other_channel;
    e.channel = note ? status & 0x0F : 0;
    e.note = note ? data[0] : 0;
    e.velocity = note ? second : 0;
    c.running = status;
    c.pos = std::size_t(data - b) + 1 + (two ? 1 : 0);
    return true;
}

} // namespace

void advance(const file& f, cursor& c, std::uint32_t track, const std::string& name) {
    if (c.done || c.pos >= c.end) {
        c.done = true;
        return;
    }
    if (c.end - c.pos >= 7 && channel_message(f.bytes.data(), c, track)) return;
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
        if (type <= 0x9) {
            e.k = type == 0x9 ? kind::note_on : kind::note_off;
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

} // namespace midi
