// Reading a chart from its JSON value: every member where the format puts it, with its default
// where it is absent or null, and one line naming the member where it cannot be used.
#include "chart.hpp"

#include "../common/failure.hpp"

#include <cmath>
#include <limits>

namespace chart {

namespace {

using json::value;
using vk = json::value::kind;

using info = bmson::info;
using note = bmson::note;
using channel = bmson::channel;

// A number as it reads in a description: an integer's digits, a real in its shortest form.
std::string shown(const value& v) {
    return v.k == vk::integer ? v.integer_text() : json::format_real(v.r);
}

struct reader {
    std::string_view what;

    [[noreturn]] void fail(const std::string& where, std::string_view problem) const {
        throw common::failure(std::string(what) + " の " + where + " " + std::string(problem));
    }

    // A member that is present and not null.
    static const value* get(const value& obj, std::string_view key) {
        const value* v = json::find(obj, key);
        return v && v->k != vk::null ? v : nullptr;
    }

    double number(const value& v, const std::string& where) const {
        double d = 0;
        if (!json::to_double(v, d)) fail(where, "が数値ではありません");
        // An integer of hundreds of digits is beyond any double: nothing can be placed there.
        if (!std::isfinite(d)) fail(where, "が大きすぎます");
        return d;
    }
    double unsigned_number(const value& v, const std::string& where) const {
        double d = number(v, where);
        if (d < 0) fail(where, "が負の数です（" + shown(v) + "）");
        return d;
    }
    // An integer; a real with a whole value counts, as some tools write every number so.
    std::int64_t integer(const value& v, const std::string& where) const {
        std::int64_t i = 0;
        if (v.k == vk::integer && json::to_int64(v, i)) return i;
        if (v.k == vk::integer) fail(where, "が大きすぎます");
        double d = number(v, where);
        if (d != std::floor(d)) fail(where, "が整数ではありません（" + shown(v) + "）");
        if (std::fabs(d) > 9.0e18) fail(where, "が大きすぎます");
        return std::int64_t(d);
    }
    std::int64_t unsigned_integer(const value& v, const std::string& where) const {
        std::int64_t i = integer(v, where);
        if (i < 0) fail(where, "が負の数です（" + std::to_string(i) + "）");
        return i;
    }
    std::string text(const value& v, const std::string& where) const {
        if (v.k != vk::string) fail(where, "が文字列ではありません");
        return std::string(v.str());
    }
    // An array, or none where absent or null.
    std::span<const value> list(const value& obj, std::string_view key,
                                const std::string& where) const {
        const value* v = get(obj, key);
        if (!v) return {};
        if (v->k != vk::array) fail(where, "が配列ではありません");
        return v->items();
    }
    void object(const value& v, const std::string& where) const {
        if (v.k != vk::object) fail(where, "がオブジェクトではありません");
    }
};

std::string at(std::string_view list, std::size_t i) {
    return std::string(list) + "[" + std::to_string(i) + "]";
}
std::string in(const std::string& where, std::string_view key) {
    return where + "." + std::string(key);
}

void read_info(const reader& r, const value& obj, info& head) {
    r.object(obj, "\"info\"");
    auto str = [&](std::string_view key, std::string& out) {
        if (const value* v = r.get(obj, key)) out = r.text(*v, in("info", key));
    };
    str("title", head.title);
    str("subtitle", head.subtitle);
    str("artist", head.artist);
    str("genre", head.genre);
    str("chart_name", head.chart_name);
    str("mode_hint", head.mode_hint);
    std::size_t i = 0;
    for (const value& v : r.list(obj, "subartists", "info.subartists"))
        head.subartists.push_back(r.text(v, at("info.subartists", i++)));
    if (const value* v = r.get(obj, "level")) head.level = r.unsigned_integer(*v, "info.level");
    if (const value* v = r.get(obj, "init_bpm")) head.init_bpm = r.number(*v, "info.init_bpm");
    if (const value* v = r.get(obj, "resolution"))
        head.resolution = double(r.integer(*v, "info.resolution"));
    if (const value* v = r.get(obj, "judge_rank"))
        head.judge_rank = r.number(*v, "info.judge_rank");
    if (const value* v = r.get(obj, "total")) head.total = r.number(*v, "info.total");
}

// y as an unsigned number, required.
double pulse_of(const reader& r, const value& obj, const std::string& where) {
    r.object(obj, where);
    const value* y = r.get(obj, "y");
    if (!y) r.fail(where, "に \"y\" がありません");
    return r.unsigned_number(*y, in(where, "y"));
}

void read_events(const reader& r, const value& root, bmson& c) {
    std::size_t i = 0;
    for (const value& v : r.list(root, "lines", "\"lines\"")) {
        std::string where = at("lines", i++);
        c.lines.push_back(pulse_of(r, v, where));
    }
    i = 0;
    for (const value& v : r.list(root, "bpm_events", "\"bpm_events\"")) {
        std::string where = at("bpm_events", i++);
        double y = pulse_of(r, v, where);
        const value* bpm = r.get(v, "bpm");
        if (!bpm) r.fail(where, "に \"bpm\" がありません");
        c.bpm_events.push_back({y, r.number(*bpm, in(where, "bpm"))});
    }
    i = 0;
    for (const value& v : r.list(root, "stop_events", "\"stop_events\"")) {
        std::string where = at("stop_events", i++);
        double y = pulse_of(r, v, where);
        const value* d = r.get(v, "duration");
        if (!d) r.fail(where, "に \"duration\" がありません");
        c.stop_events.push_back({y, r.unsigned_number(*d, in(where, "duration"))});
    }
}

note read_note(const reader& r, const value& v, const std::string& where) {
    note n;
    n.y = pulse_of(r, v, where);
    if (const value* x = r.get(v, "x")) n.lane = r.unsigned_integer(*x, in(where, "x"));
    if (const value* l = r.get(v, "l")) n.l = r.unsigned_number(*l, in(where, "l"));
    if (const value* cv = r.get(v, "c")) {
        if (cv->k != vk::boolean) r.fail(in(where, "c"), "が真偽値ではありません");
        n.c = cv->b;
    }
    return n;
}

void read_channels(const reader& r, const value& root, bmson& c) {
    const value* list = json::find(root, "sound_channels");
    if (!list) throw common::failure(std::string(r.what) + " に \"sound_channels\" がありません");
    if (list->k != vk::array) r.fail("\"sound_channels\"", "が配列ではありません");
    std::size_t i = 0;
    for (const value& v : list->items()) {
        std::string where = at("sound_channels", i);
        r.object(v, where);
        if (c.channels.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            r.fail(where, "：サウンドチャンネルが多すぎます");
        channel ch;
        if (const value* name = r.get(v, "name")) ch.name = r.text(*name, in(where, "name"));
        ch.first = c.notes.size();
        std::string notes_where = in(where, "notes");
        std::size_t j = 0;
        for (const value& nv : r.list(v, "notes", notes_where)) {
            note n = read_note(r, nv, at(notes_where, j++));
            n.channel = std::uint32_t(i);
            c.notes.push_back(n);
        }
        ch.count = c.notes.size() - ch.first;
        c.channels.push_back(std::move(ch));
        ++i;
    }
}

std::size_t bga_items(const value& root) {
    const value* bga = json::find(root, "bga");
    std::size_t n = 0;
    if (bga && bga->k == vk::object)
        for (const json::member& m : bga->members())
            if (m.val.k == vk::array) n += m.val.items().size();
    return n;
}

} // namespace

bmson read_bmson(const json::value& root, std::string_view what) {
    reader r{what};
    if (root.k != vk::object)
        throw common::failure(std::string(what) + " の最上位がオブジェクトではありません");
    bmson c;
    const value* version = json::find(root, "version");
    if (!version || version->k == vk::null)
        throw common::failure(std::string(what) +
                              " に \"version\" がありません（bmson 1.0.0 より前の形式です）");
    c.version = r.text(*version, "\"version\"");
    if (c.version.size() < 2 || c.version[0] != '1' || c.version[1] != '.')
        r.fail("\"version\"", "が 1.x ではありません（" + c.version + "）");
    if (const value* head = json::find(root, "info"); head && head->k != vk::null)
        read_info(r, *head, c.head);
    read_events(r, root, c);
    read_channels(r, root, c);
    c.bga_items = bga_items(root);
    return c;
}

} // namespace chart
