// Reading a bmson chart as its text comes: nlohmann's SAX parser hands each token to a handler
// that keeps only the records the programs use, so memory grows by the chart's notes and never
// by its text. Every member is taken where the format puts it, with its default where it is
// absent or null; one line names the member that cannot be used.
#include "read_text.hpp"

#include "../common/failure.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace chart {

namespace {

// Where the handler is: the top-level object, "info", a list or one of its elements.
enum class in : std::uint8_t {
    top,
    info,
    subartists,
    lines,
    line,
    bpms,
    bpm,
    stops,
    stop,
    channels,
    channel,
    notes,
    note,
    bga,
    bga_list,
};

bool is_list(in at) {
    return at == in::subartists || at == in::lines || at == in::bpms || at == in::stops ||
           at == in::channels || at == in::notes || at == in::bga_list;
}

// The members the programs read; `other` is any member they do not.
enum class field : std::uint8_t {
    other,
    version,
    info,
    lines,
    bpm_events,
    stop_events,
    sound_channels,
    bga,
    title,
    subtitle,
    artist,
    genre,
    chart_name,
    mode_hint,
    subartists,
    level,
    init_bpm,
    resolution,
    judge_rank,
    total,
    y,
    bpm,
    duration,
    name,
    notes,
    x,
    l,
    c,
};

constexpr std::string_view key_names[] = {
    "",
    "version",
    "info",
    "lines",
    "bpm_events",
    "stop_events",
    "sound_channels",
    "bga",
    "title",
    "subtitle",
    "artist",
    "genre",
    "chart_name",
    "mode_hint",
    "subartists",
    "level",
    "init_bpm",
    "resolution",
    "judge_rank",
    "total",
    "y",
    "bpm",
    "duration",
    "name",
    "notes",
    "x",
    "l",
    "c",
};

std::string_view name_of(field k) {
    return key_names[std::size_t(k)];
}

field find_field(std::string_view k, field from, field to) {
    for (auto i = std::size_t(from); i <= std::size_t(to); ++i)
        if (key_names[i] == k) return field(i);
    return field::other;
}

// The member a key names in an object of this kind.
field field_of(in at, std::string_view k) {
    switch (at) {
    case in::note:
        if (k.size() != 1) return field::other;
        return k[0] == 'y'   ? field::y
               : k[0] == 'x' ? field::x
               : k[0] == 'l' ? field::l
               : k[0] == 'c' ? field::c
                             : field::other;
    case in::line:
        return k == "y" ? field::y : field::other;
    case in::bpm:
        return k == "y" ? field::y : k == "bpm" ? field::bpm : field::other;
    case in::stop:
        return k == "y" ? field::y : k == "duration" ? field::duration : field::other;
    case in::channel:
        return k == "name" ? field::name : k == "notes" ? field::notes : field::other;
    case in::top:
        return find_field(k, field::version, field::bga);
    case in::info:
        return find_field(k, field::title, field::total);
    default:
        return field::other;
    }
}

struct frame {
    in at;
    field holder;                // the member that holds it; other for a list's element
    std::uint64_t seen = 0;      // the members met so far, one bit per key
    std::size_t count = 0;       // a list's elements so far
    field member = field::other; // an object's member whose value comes next
};

bool is_integer_text(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class handler : public text_reader {
  public:
    handler(const pull_fn& pull, std::string_view what) : text_reader(pull, what) {}

    bmson c;
    bool has_version = false, has_channels = false;

    bool null() override { return took(val{val::null}); }
    bool boolean(bool b) override {
        val v{val::boolean};
        v.b = b;
        return took(v);
    }
    bool number_integer(number_integer_t i) override { return took(integer(i, double(i))); }
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= number_unsigned_t(INT64_MAX)) return took(integer(std::int64_t(u), double(u)));
        digits_ = std::to_string(u);
        val v = integer(0, double(u));
        v.big = true;
        v.text = digits_;
        return took(v);
    }
    bool number_float(number_float_t d, const string_t& text) override {
        // nlohmann hands integers beyond 64 bits over as reals, with their text.
        val v{is_integer_text(text) ? val::integer : val::real};
        v.big = v.k == val::integer;
        v.d = d;
        v.text = text;
        return took(v);
    }
    bool string(string_t& s) override {
        val v{val::string};
        v.s = &s;
        return took(v);
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return took(val{val::object}); }
    bool start_array(std::size_t) override { return took(val{val::array}); }
    bool key(string_t& k) override {
        return step([&] {
            if (skipping_) return;
            frame& f = frames_.back();
            f.member = field_of(f.at, k);
            if (f.member == field::other) return;
            const std::uint64_t bit = std::uint64_t(1) << unsigned(f.member);
            if (f.seen & bit) fail(where(true), "が重複しています");
            f.seen |= bit;
        });
    }
    bool end_object() override {
        return step([&] { closed(); });
    }
    bool end_array() override {
        return step([&] { closed(); });
    }

    // Where the parser stopped on a number beyond any double: the member it was for.
    std::string pending_member() const override {
        if (held_ || skipping_ || frames_.empty()) return {};
        const frame& f = frames_.back();
        if (!is_list(f.at) && f.member == field::other) return {};
        return where(true, true);
    }

    void finish() {
        if (held_) std::rethrow_exception(held_);
        if (!has_version)
            throw common::failure(what_ +
                                  " に \"version\" がありません（bmson 1.0.0 より前の形式です）");
        if (!has_channels) throw common::failure(what_ + " に \"sound_channels\" がありません");
        c.lines.reserve(lines_.size());
        for (double y : lines_) c.lines.push_back(y);
        lines_.clear();
        for (auto [from, to] : {std::pair{&bpms_, &c.bpm_events}, {&stops_, &c.stop_events}}) {
            to->reserve(from->size());
            for (const bmson::event& e : *from) to->push_back(e);
            from->clear();
            std::stable_sort(
                to->begin(), to->end(),
                [](const bmson::event& a, const bmson::event& b) { return a.y < b.y; });
        }
    }

  private:
    struct val {
        enum kind : std::uint8_t { null, boolean, integer, real, string, object, array } k;
        explicit val(kind kind) : k(kind) {}
        bool b = false;
        bool big = false;      // an integer beyond 64 bits
        std::int64_t i = 0;    // an integer within 64 bits
        double d = 0;          // a number
        std::string_view text; // a real's text, or a big integer's
        string_t* s = nullptr; // a string
        bool container() const { return k == object || k == array; }
    };
    static val integer(std::int64_t i, double d) {
        val v{val::integer};
        v.i = i;
        v.d = d;
        return v;
    }

    std::vector<frame> frames_;
    std::size_t skipping_ = 0; // depth inside a value nobody reads
    std::exception_ptr held_;  // a failure waiting for the next token
    bool top_done_ = false;
    std::string digits_;
    std::size_t records_ = 0, text_ = 0;
    block_list<double> lines_;
    block_list<bmson::event> bpms_, stops_;
    bmson::note note_;
    bmson::event event_;

    // --- descriptions ---

    // The path of the value being read: sound_channels[0].notes[1].y; a top-level member alone
    // in quotes ("lines"). `member`: with the member (or element) that comes next.
    std::string where(bool member, bool pending = false) const {
        std::string s;
        bool deep = false;
        auto step = [&](const frame& f, std::size_t index, field name) {
            if (!s.empty() || is_list(f.at)) deep = true;
            if (is_list(f.at)) {
                s += '[';
                s += std::to_string(index);
                s += ']';
                return;
            }
            if (!s.empty()) s += '.';
            s += name_of(name);
        };
        for (std::size_t i = 1; i < frames_.size(); ++i)
            step(frames_[i - 1], frames_[i - 1].count - 1, frames_[i].holder);
        if (member && !frames_.empty()) {
            const frame& f = frames_.back();
            step(f, pending ? f.count : f.count - 1, f.member);
        }
        if (deep) return s;
        s.insert(s.begin(), '"');
        s += '"';
        return s;
    }
    [[noreturn]] void fail(const std::string& where, std::string_view problem) const {
        throw common::failure(what_ + " の " + where + " " + std::string(problem));
    }
    std::string shown(const val& v) const {
        return v.k == val::integer && !v.big ? std::to_string(v.i) : std::string(v.text);
    }

    // --- values ---

    double number(const val& v) const {
        if (v.k != val::integer && v.k != val::real) fail(where(true), "が数値ではありません");
        return v.d;
    }
    double unsigned_number(const val& v) const {
        double d = number(v);
        if (d < 0) fail(where(true), "が負の数です（" + shown(v) + "）");
        return d;
    }
    // An integer; a real with a whole value counts, as some tools write every number so.
    std::int64_t integer_of(const val& v) const {
        double d = number(v);
        if (v.k == val::integer && !v.big) return v.i;
        if (v.big) fail(where(true), "が大きすぎます");
        if (d != std::floor(d)) fail(where(true), "が整数ではありません（" + shown(v) + "）");
        if (std::fabs(d) > 9.0e18) fail(where(true), "が大きすぎます");
        return std::int64_t(d);
    }
    std::int64_t unsigned_integer(const val& v) const {
        std::int64_t i = integer_of(v);
        if (i < 0) fail(where(true), "が負の数です（" + shown(v) + "）");
        return i;
    }
    std::string text(const val& v) {
        if (v.k != val::string) fail(where(true), "が文字列ではありません");
        text_ += v.s->size();
        if (text_ > max_text)
            throw common::failure(what_ + " の名前と文字列が長すぎます（合わせて " +
                                  std::to_string(max_text >> 20) + " MiB まで）");
        return std::move(*v.s);
    }
    void record() {
        if (++records_ > max_records)
            throw common::failure(
                what_ +
                " が大きすぎます（ノーツ、小節線、テンポ変化、ストップ、サウンドチャンネルは"
                "合わせて " +
                std::to_string(max_records / 10000) +
                "万 個まで。これより大きい譜面のページはブラウザーで開けません）");
    }
    void open(in at, field holder) {
        if (frames_.size() >= std::size_t(json::max_depth)) too_deep();
        frames_.push_back({at, holder});
    }
    void skip(const val& v) {
        if (v.container()) skipping_ = 1;
    }
    [[noreturn]] void too_deep() const {
        throw common::failure(what_ + " の入れ子が深すぎます（" + std::to_string(json::max_depth) +
                              "段まで）");
    }

    // Runs the handling of one token. A failure waits for the next token: where the text goes
    // wrong right after this one, the parser's fault is the one to tell ("version": 1.0.0 is
    // no number and no string).
    template <class Fn> bool step(Fn fn) {
        if (held_) std::rethrow_exception(held_);
        token_ended();
        try {
            fn();
        } catch (const common::failure&) {
            held_ = std::current_exception();
        }
        return true;
    }

    bool took(const val& v) {
        return step([&] {
            if (skipping_) {
                if (v.container() && frames_.size() + ++skipping_ > std::size_t(json::max_depth))
                    too_deep();
                return;
            }
            if (frames_.empty()) {
                if (v.k != val::object)
                    throw common::failure(what_ + " の最上位がオブジェクトではありません");
                return open(in::top, field::other);
            }
            frame& f = frames_.back();
            if (is_list(f.at)) {
                ++f.count;
                element(f.at, v);
            } else {
                member(f.at, f.member, v);
            }
        });
    }

    void element(in at, const val& v);
    void member(in at, field k, const val& v);
    void top_member(field k, const val& v);
    void info_member(field k, const val& v);
    void closed();
};

void handler::element(in at, const val& v) {
    if (at == in::bga_list) {
        ++c.bga_items;
        return skip(v);
    }
    if (at == in::subartists) {
        c.head.subartists.push_back(text(v));
        return;
    }
    if (v.k != val::object) fail(where(true), "がオブジェクトではありません");
    switch (at) {
    case in::lines:
        return open(in::line, field::other);
    case in::bpms:
    case in::stops:
        event_ = {};
        return open(at == in::bpms ? in::bpm : in::stop, field::other);
    case in::channels:
        record();
        if (c.channels.size() >= std::size_t(INT32_MAX))
            fail(where(true), "：サウンドチャンネルが多すぎます");
        c.channels.push_back({"", std::uint32_t(c.notes.size()), 0});
        return open(in::channel, field::other);
    default: // notes
        note_ = {};
        note_.channel = std::uint32_t(c.channels.size() - 1);
        return open(in::note, field::other);
    }
}

void handler::member(in at, field k, const val& v) {
    // Every list in "bga" is counted, whatever its name.
    if (at == in::bga) return v.k == val::array ? open(in::bga_list, k) : skip(v);
    if (k == field::other) return skip(v);
    if (v.k == val::null && k != field::sound_channels) {
        // Absent: the member's default. A required one is missed where its object ends.
        frames_.back().seen &= ~(std::uint64_t(1) << unsigned(k));
        return;
    }
    switch (at) {
    case in::top:
        return top_member(k, v);
    case in::info:
        return info_member(k, v);
    case in::channel:
        if (k == field::name) {
            c.channels.back().name = text(v);
            return;
        }
        if (v.k != val::array) fail(where(true), "が配列ではありません");
        return open(in::notes, k);
    case in::line:
        lines_.push_back(unsigned_number(v));
        return;
    case in::bpm:
    case in::stop:
        if (k == field::y)
            event_.y = unsigned_number(v);
        else
            event_.value = k == field::bpm ? number(v) : unsigned_number(v);
        return;
    default: // a note
        if (k == field::y) {
            note_.y = unsigned_number(v);
        } else if (k == field::l) {
            note_.l = unsigned_number(v);
        } else if (k == field::x) {
            std::int64_t x = unsigned_integer(v);
            // Players read lanes as 32-bit integers; the page draws no lane beyond.
            if (x > INT32_MAX) fail(where(true), "が大きすぎます");
            note_.lane = std::uint32_t(x);
        } else {
            if (v.k != val::boolean) fail(where(true), "が真偽値ではありません");
            note_.c = v.b;
        }
        return;
    }
}

void handler::top_member(field k, const val& v) {
    switch (k) {
    case field::version:
        c.version = text(v);
        has_version = true;
        if (c.version.size() < 2 || c.version[0] != '1' || c.version[1] != '.')
            fail(where(true), "が 1.x ではありません（" + c.version + "）");
        return;
    case field::info:
        if (v.k != val::object) fail(where(true), "がオブジェクトではありません");
        return open(in::info, k);
    case field::bga:
        if (v.k == val::object) return open(in::bga, k);
        return skip(v);
    default:
        if (v.k != val::array) fail(where(true), "が配列ではありません");
        has_channels = has_channels || k == field::sound_channels;
        return open(k == field::lines         ? in::lines
                    : k == field::bpm_events  ? in::bpms
                    : k == field::stop_events ? in::stops
                                              : in::channels,
                    k);
    }
}

void handler::info_member(field k, const val& v) {
    bmson::info& h = c.head;
    switch (k) {
    case field::subartists:
        if (v.k != val::array) fail(where(true), "が配列ではありません");
        return open(in::subartists, k);
    case field::level:
        h.level = unsigned_integer(v);
        return;
    case field::init_bpm:
        h.init_bpm = number(v);
        return;
    case field::resolution:
        h.resolution = double(integer_of(v));
        return;
    case field::judge_rank:
        h.judge_rank = number(v);
        return;
    case field::total:
        h.total = number(v);
        return;
    default: {
        std::string* to = k == field::title        ? &h.title
                          : k == field::subtitle   ? &h.subtitle
                          : k == field::artist     ? &h.artist
                          : k == field::genre      ? &h.genre
                          : k == field::chart_name ? &h.chart_name
                                                   : &h.mode_hint;
        *to = text(v);
    }
    }
}

void handler::closed() {
    if (skipping_) {
        --skipping_;
        return;
    }
    const frame& f = frames_.back();
    auto need = [&](field k) {
        if (!(f.seen & (std::uint64_t(1) << unsigned(k))))
            fail(where(false), "に \"" + std::string(name_of(k)) + "\" がありません");
    };
    switch (f.at) {
    case in::line:
        need(field::y);
        record();
        break;
    case in::bpm:
    case in::stop:
        need(field::y);
        need(f.at == in::bpm ? field::bpm : field::duration);
        record();
        (f.at == in::bpm ? bpms_ : stops_).push_back(event_);
        break;
    case in::note:
        need(field::y);
        record();
        c.notes.push_back(note_);
        break;
    case in::channel:
        c.channels.back().count = std::uint32_t(c.notes.size() - c.channels.back().first);
        break;
    default:
        break;
    }
    frames_.pop_back();
}

} // namespace

bmson read_bmson(const pull_fn& pull, std::string_view what) {
    handler h(pull, what);
    h.parse();
    h.finish();
    return std::move(h.c);
}

bmson read_bmson(std::string_view text, std::string_view what) {
    return read_bmson(
        [&](char* to, std::size_t room) {
            std::size_t n = std::min(room, text.size());
            std::copy_n(text.data(), n, to);
            text.remove_prefix(n);
            return n;
        },
        what);
}

} // namespace chart
