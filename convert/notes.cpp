#include "convert.hpp"

#include "../common/failure.hpp"

#include <charconv>
#include <string>

namespace convert {

namespace {

__extension__ typedef __int128 wide;

template <class T> const T& entry(const std::vector<T>& table, const char* key, int ch) {
    if (std::size_t(ch) >= table.size())
        throw common::failure("\"" + std::string(key) + "\" にチャンネル " + std::to_string(ch) +
                              " の値がありません（" + std::to_string(table.size()) +
                              " 個しかありません）");
    return table[std::size_t(ch)];
}

void put_number(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// floor_thousandths of a whole position: below 2^53 / 1000 ticks the product is exact and
// the truncation gives the position back, without the rounding call.
double y_of(std::int64_t y) {
    constexpr std::int64_t exact = (std::int64_t(1) << 53) / 1000;
    return y > -exact && y < exact ? double(y) : floor_thousandths(double(y));
}

} // namespace

std::int64_t lane(int ch, int n, std::int64_t offset_in, std::int64_t range,
                  std::int64_t offset_out) {
    if (range == 0)
        throw common::failure("\"keys_count\" のチャンネル " + std::to_string(ch) +
                              " の値が0です。レーン数は0以外にしてください");
    // Plain 64-bit arithmetic where it cannot overflow, which is every real job.
    constexpr std::int64_t safe = std::int64_t(1) << 62;
    if (offset_in > -safe && offset_in < safe) {
        std::int64_t r = (n - offset_in) % range;
        if (r != 0 && ((r < 0) != (range < 0))) r += range;
        std::int64_t x;
        if (!__builtin_add_overflow(r, offset_out, &x)) return x;
    }
    wide r = (wide(n) - offset_in) % range;
    if (r != 0 && ((r < 0) != (range < 0))) r += range;
    wide x = r + offset_out;
    if (x < INT64_MIN || x > INT64_MAX)
        throw common::failure(
            "チャンネル " + std::to_string(ch) +
            " のレーン番号が大きすぎます。\"keys_offset_out\" を確認してください");
    return std::int64_t(x);
}

void map_note(walk_state& w, const tables& t, chart::document& doc, const midi::event& e,
              chart::sink& debug) {
    const int ch = e.channel;
    channel_rule& rule = w.rules[std::size_t(ch)];
    if (!rule.known) {
        // Read in this order, so that a short table fails before the debug line is printed.
        rule.offset_in = entry(t.key_offset_i, "keys_offset_in", ch);
        rule.offset_out = entry(t.key_offset_o, "keys_offset_out", ch);
        rule.range = entry(t.key_range, "keys_count", ch);
        for (std::int64_t v : {std::int64_t(ch), rule.offset_in, rule.offset_out, rule.range}) {
            if (!rule.debug.empty()) rule.debug.push_back(' ');
            put_number(rule.debug, v);
        }
        rule.debug.append(debug.newline);
        rule.known = true;
    }

    std::string& d = debug.buf;
    d.append(rule.debug);
    if (d.size() >= (1 << 16)) debug.flush();

    const std::size_t n = e.note & 0x7F;
    if (!rule.has_lane[n]) {
        rule.lanes[n] = lane(ch, e.note, rule.offset_in, rule.range, rule.offset_out);
        rule.has_lane[n] = true;
    }
    std::int64_t x = rule.lanes[n];
    const int v = e.velocity;
    if (v == 1 || v == 2) {
        x = 0;
    } else {
        if (rule.bgm < 0) rule.bgm = chart::is_one(entry(t.bgm_flag, "bgm_flag", ch));
        if (rule.bgm) x = 0;
    }

    bool c;
    if (!w.had_note[std::size_t(ch)]) {
        c = false;
        w.had_note[std::size_t(ch)] = true;
    } else {
        c = !(v == 127 || v == 2);
    }
    doc.sound_channels[std::size_t(ch)].notes.push_back(chart::note{y_of(w.y), x, c});
}

} // namespace convert
