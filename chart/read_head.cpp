// The chart reader's top level and "info", and the values as the format has them: a member
// the programs need is refused where it cannot be used, one they can do without is noted and
// passed over.
#include "reader.hpp"

#include "../sys/sys.hpp"

#include <cmath>

namespace chart {

namespace {

// Handles the members of the top level and "info", and has the checks that turn any token into a
// number, an integer or a string. A value is stored, refused through fail, whose exception step
// holds until the next token, or noted through odd and passed over. A container that is not opened
// must go through skip, or its tokens would be taken for members of the present frame. The
// messages get their paths from where(), which walks the open frames, so checks have to run while
// the frame is still there.
constexpr std::string_view a_string = "文字列", a_number = "数値", a_list = "配列",
                           an_object = "オブジェクト", a_count = "0 以上の整数";

// 5 and 5.0 count, 5.5 and -1 do not. The bound of 9.0e18 lies below the largest 64-bit integer,
// about 9.22e18, so info_member can cast the real.
bool whole_count(const val& v) {
    if (v.k == val::integer) return !v.big && v.i >= 0;
    return v.k == val::real && v.d >= 0 && v.d == std::floor(v.d) && v.d < 9.0e18;
}

} // namespace

void handler::top_member(field k, const val& v) {
    switch (k) {
    case field::version:
        c.version = text(v);
        has_version_ = true;
        // "1.0.0" passes and "10.0" fails at its second character. The size is tested first so
        // that both characters exist.
        if (c.version.size() < 2 || c.version[0] != '1' || c.version[1] != '.')
            fail(where(true), "が 1.x ではありません（" + c.version + "）");
        return;
    case field::info:
        if (v.k != val::object) fail(where(true), "がオブジェクトではありません");
        return open(in::info, k);
    case field::bga:
        if (v.k == val::object) return open(in::bga, k);
        odd(std::string(name_of(k)), an_object);
        return skip(v);
    case field::scroll_events:
    case field::mine_channels:
    case field::key_channels:
        // The players' extensions: known, not read.
        if (v.k != val::array) odd(std::string(name_of(k)), a_list);
        return skip(v);
    default:
        if (v.k != val::array) fail(where(true), "が配列ではありません");
        // Keeps what it was when another list comes after "sound_channels". An empty array counts
        // as present.
        has_channels_ = has_channels_ || k == field::sound_channels;
        return open(k == field::lines         ? in::lines
                    : k == field::bpm_events  ? in::bpms
                    : k == field::stop_events ? in::stops
                                              : in::channels,
                    k);
    }
}

void handler::info_member(field k, const val& v) {
    bmson::info& h = c.head;
    const std::string path = "info." + std::string(name_of(k));
    switch (k) {
    case field::init_bpm:
        h.init_bpm = number(v);
        return;
    case field::resolution:
        h.resolution = double(integer_of(v));
        return;
    case field::subartists:
        if (v.k == val::array) return open(in::subartists, k);
        odd(path, "文字列の配列");
        return skip(v);
    case field::level:
        if (!whole_count(v)) {
            odd(path, a_count);
            return skip(v);
        }
        h.level = v.k == val::integer ? v.i : std::int64_t(v.d);
        return;
    case field::judge_rank:
    case field::total:
    case field::ln_type:
        if (!v.number()) {
            odd(path, a_number);
            return skip(v);
        }
        // "ln_type" is checked for its kind but not stored.
        if (k != field::ln_type) (k == field::total ? h.total : h.judge_rank) = v.d;
        return;
    default: {
        if (v.k != val::string) {
            odd(path, a_string);
            return skip(v);
        }
        std::string* to = k == field::title        ? &h.title
                          : k == field::subtitle   ? &h.subtitle
                          : k == field::artist     ? &h.artist
                          : k == field::genre      ? &h.genre
                          : k == field::chart_name ? &h.chart_name
                          : k == field::mode_hint  ? &h.mode_hint
                                                   : nullptr; // the images and the preview
        // The names of images and the preview are not kept, so they do not count towards max_text
        // either.
        if (to) *to = text(v);
    }
    }
}

void handler::odd(std::string path, std::string_view expected, std::string_view near) {
    // An empty `expected` marks an unknown member, any other a known one of the wrong kind. The
    // counts go on after the list of examples is full.
    ++(expected.empty() ? c.unknown_members : c.wrong_kinds);
    if (c.odd_members.size() < max_odd_members)
        c.odd_members.push_back({std::move(path), expected, near});
}

// The path of the value being read: sound_channels[0].notes[1].y; a top-level member alone in
// quotes ("lines"). `member`: with the member (or element) that comes next; `pending`: its
// element has not begun.
std::string handler::where(bool member, bool pending) const {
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
    // Each step pairs a frame with the holder of the one inside it: the top level gives
    // "sound_channels", the list "[0]", the channel ".notes", the next list "[1]". The index is
    // used only for lists.
    for (std::size_t i = 1; i < frames_.size(); ++i)
        step(frames_[i - 1], frames_[i - 1].count - 1, frames_[i].holder);
    if (member && !frames_.empty()) {
        const frame& f = frames_.back();
        step(f, pending ? f.count : f.count - 1, f.member);
    }
    // Only a single top-level name gets quotes.
    if (deep) return s;
    s.insert(s.begin(), '"');
    s += '"';
    return s;
}

void handler::fail(const std::string& where, std::string_view problem) const {
    throw sys::failure(what_ + " の " + where + " " + std::string(problem));
}

void handler::too_deep() const {
    throw sys::failure(what_ + " の入れ子が深すぎます（" + std::to_string(json::max_depth) +
                       "段まで）");
}

double handler::number(const val& v) const {
    if (!v.number()) fail(where(true), "が数値ではありません");
    return v.d;
}

double handler::unsigned_number(const val& v) const {
    double d = number(v);
    if (d < 0)
        fail(where(true), "が負の数です（" +
                              (v.k == val::integer ? std::to_string(v.i) : std::string(v.text)) +
                              "）");
    return d;
}

// An integer; a real with a whole value counts, as some tools write every number so.
std::int64_t handler::integer_of(const val& v) const {
    double d = number(v);
    // Returned directly, because a double would lose digits above 2^53: 9007199254740993 would
    // become 9007199254740992.
    if (v.k == val::integer && !v.big) return v.i;
    if (v.big) fail(where(true), "が大きすぎます");
    if (d != std::floor(d))
        fail(where(true), "が整数ではありません（" + std::string(v.text) + "）");
    // Keeps the cast below within 64 bits; a whole real such as 1e19 passes the test before this
    // one.
    if (std::fabs(d) > 9.0e18) fail(where(true), "が大きすぎます");
    return std::int64_t(d);
}

std::int64_t handler::unsigned_integer(const val& v) const {
    std::int64_t i = integer_of(v);
    if (i < 0) fail(where(true), "が負の数です（" + std::to_string(i) + "）");
    return i;
}

std::string handler::text(const val& v) {
    if (v.k != val::string) fail(where(true), "が文字列ではありません");
    // Adds up over the whole chart, so many short strings reach the limit as one long one does.
    text_ += v.s->size();
    if (text_ > max_text)
        throw sys::failure(what_ + " の名前と文字列が長すぎます（合わせて " +
                           std::to_string(max_text >> 20) + " MiB まで）");
    // Empties the parser's string, so a value can be taken only once.
    return std::move(*v.s);
}

} // namespace chart
