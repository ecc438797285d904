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

} // namespace

std::int64_t lane(int ch, int n, std::int64_t offset_in, std::int64_t range,
                  std::int64_t offset_out) {
    if (range == 0)
        throw common::failure("\"keys_count\" のチャンネル " + std::to_string(ch) +
                              " の値が0です。レーン数は0以外にしてください");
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
    std::int64_t offset_in = entry(t.key_offset_i, "keys_offset_in", ch);
    std::int64_t offset_out = entry(t.key_offset_o, "keys_offset_out", ch);
    std::int64_t range = entry(t.key_range, "keys_count", ch);

    std::string& d = debug.buf;
    put_number(d, ch);
    d.push_back(' ');
    put_number(d, offset_in);
    d.push_back(' ');
    put_number(d, offset_out);
    d.push_back(' ');
    put_number(d, range);
    d.append(debug.newline);
    if (d.size() >= (1 << 16)) debug.flush();

    std::int64_t x = lane(ch, e.note, offset_in, range, offset_out);
    const int v = e.velocity;
    if (v == 1 || v == 2 || chart::is_one(entry(t.bgm_flag, "bgm_flag", ch))) x = 0;

    bool c;
    if (!w.had_note[std::size_t(ch)]) {
        c = false;
        w.had_note[std::size_t(ch)] = true;
    } else {
        c = !(v == 127 || v == 2);
    }
    doc.sound_channels[std::size_t(ch)].notes.push_back(
        chart::note{floor_thousandths(double(w.y)), x, c});
}

} // namespace convert
