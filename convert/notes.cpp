#include "walk.hpp"

#include "../sys/sys.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

namespace convert {

namespace {

template <class T> const T& entry(const std::vector<T>& table, const char* key, int ch) {
    if (std::size_t(ch) >= table.size())
        throw sys::failure("\"" + std::string(key) + "\" に" + channel_name(ch) +
                           "の値がありません（" + std::to_string(table.size()) +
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
    return y > -whole_positions && y < whole_positions ? double(y) : floor_thousandths(double(y));
}

} // namespace

std::string channel_name(int index) {
    return "チャンネル " + std::to_string(index + 1) + "（配列の " + std::to_string(index) +
           " 番）";
}

std::int64_t lane(int ch, int n, std::int64_t offset_in, std::int64_t range,
                  std::int64_t offset_out) {
    if (range == 0)
        throw sys::failure("\"keys_count\" の" + channel_name(ch) +
                           "の値が0です。レーン数は0以外にしてください");
    // (n - offset_in) mod |range| in unsigned 64-bit arithmetic, where every step stays in
    // range for any entries: |range| is at most 2^63, and each term is reduced below it first.
    const std::uint64_t m = range < 0 ? 0 - std::uint64_t(range) : std::uint64_t(range);
    const std::uint64_t a = std::uint64_t(n) % m;
    std::uint64_t b =
        offset_in < 0 ? (0 - std::uint64_t(offset_in)) % m : std::uint64_t(offset_in) % m;
    if (offset_in < 0 && b != 0) b = m - b; // offset_in mod m, from its magnitude's
    const std::uint64_t x = a >= b ? a - b : a + (m - b);
    // The floored remainder takes the modulus's sign: below zero for a negative range.
    const std::int64_t r = range > 0 || x == 0 ? std::int64_t(x) : -std::int64_t(m - x);
    if ((offset_out > 0 && r > INT64_MAX - offset_out) ||
        (offset_out < 0 && r < INT64_MIN - offset_out))
        throw sys::failure(channel_name(ch) +
                           "のレーン番号が大きすぎます。\"keys_offset_out\" を確認してください");
    return r + offset_out;
}

namespace {

template <bool placed>
std::conditional_t<placed, note_place, void> map_note_as(walk_state& w, const tables& t,
                                                         chart::document& doc, const midi::event& e,
                                                         text::sink& debug) {
    const int ch = e.channel;
    channel_rule& rule = w.rules[std::size_t(ch)];
    if (!rule.known) {
        // Read in this order, so that a short table fails before the debug line is printed.
        rule.key_offset_i = entry(t.key_offset_i, "keys_offset_in", ch);
        rule.key_offset_o = entry(t.key_offset_o, "keys_offset_out", ch);
        rule.key_range = entry(t.key_range, "keys_count", ch);
        for (std::int64_t v :
             {std::int64_t(ch), rule.key_offset_i, rule.key_offset_o, rule.key_range}) {
            if (!rule.debug.empty()) rule.debug.push_back(' ');
            put_number(rule.debug, v);
        }
        rule.debug.append(debug.newline());
        rule.known = true;
    }

    debug.append(rule.debug);
    debug.flush_at(1 << 16);

    const std::size_t n = e.note & 0x7F;
    if (!rule.has_lane[n]) {
        rule.lanes[n] = lane(ch, e.note, rule.key_offset_i, rule.key_range, rule.key_offset_o);
        rule.has_lane[n] = true;
    }
    std::int64_t x = rule.lanes[n];
    const int v = e.velocity;
    if (v == 1 || v == 2) {
        x = 0;
    } else {
        if (rule.bgm_flag < 0) rule.bgm_flag = std::int8_t(entry(t.bgm_flag, "bgm_flag", ch));
        if (rule.bgm_flag) x = 0;
    }

    bool c;
    if (!w.had_note[std::size_t(ch)]) {
        c = false;
        w.had_note[std::size_t(ch)] = true;
    } else {
        c = !(v == 127 || v == 2);
    }
    const double y = y_of(w.y);
    doc.sound_channels[std::size_t(ch)].notes.push_plain(y, x, c);
    if constexpr (placed) return {y, x};
}

} // namespace

void map_note(walk_state& w, const tables& t, chart::document& doc, const midi::event& e,
              text::sink& debug) {
    map_note_as<false>(w, t, doc, e, debug);
}

note_place map_placed_note(walk_state& w, const tables& t, chart::document& doc,
                           const midi::event& e, text::sink& debug) {
    return map_note_as<true>(w, t, doc, e, debug);
}

} // namespace convert
