// Reading a bmson chart as its text comes: nlohmann's SAX parser hands each token to a handler
// that keeps only the records the programs use, so memory grows by the chart's notes and never
// by its text. Here the walk through the lists and their records; the top level, "info" and
// the values are in read_head.cpp.
#include "reader.hpp"

#include "../sys/sys.hpp"

#include <algorithm>

namespace chart {

namespace {

// Builds a chart from a stream of JSON tokens. Each callback runs inside step; a value goes
// through took, which looks at the innermost frame and hands it to element in a list or to member
// in an object. A container there either opens a frame of its own or is passed over by counting
// its depth in skipping_. key sets the member before its value comes, and closed checks and stores
// a record when its object ends. Lines, tempo changes and stops wait in the handler until finish,
// which has to run after parse and before the chart is moved out.
bool is_integer_text(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

val integer(std::int64_t i, double d) {
    val v{val::integer};
    v.i = i;
    v.d = d;
    return v;
}

} // namespace

bool handler::null() {
    return took(val{val::null});
}
bool handler::boolean(bool b) {
    val v{val::boolean};
    v.b = b;
    return took(v);
}
bool handler::number_integer(number_integer_t i) {
    return took(integer(i, double(i)));
}
bool handler::number_unsigned(number_unsigned_t u) {
    // Up to 9223372036854775807 the value fits the signed field. Beyond that it is marked big with
    // i at 0, and its digits go into a member, which outlives this call, for messages.
    if (u <= number_unsigned_t(INT64_MAX)) return took(integer(std::int64_t(u), double(u)));
    digits_ = std::to_string(u);
    val v = integer(0, double(u));
    v.big = true;
    v.text = digits_;
    return took(v);
}
bool handler::number_float(number_float_t d, const string_t& text) {
    // nlohmann hands integers beyond 64 bits over as reals, with their text.
    val v{is_integer_text(text) ? val::integer : val::real};
    v.big = v.k == val::integer;
    v.d = d;
    v.text = text;
    return took(v);
}
bool handler::string(string_t& s) {
    val v{val::string};
    // Only the address is handed on: text() moves the string out if it is wanted, and a string
    // passed over is not copied.
    v.s = &s;
    return took(v);
}
bool handler::start_object(std::size_t) {
    return took(val{val::object});
}
bool handler::start_array(std::size_t) {
    return took(val{val::array});
}
bool handler::end_object() {
    return step([&] { closed(); });
}
bool handler::end_array() {
    return step([&] { closed(); });
}

bool handler::key(string_t& k) {
    return step([&] {
        // A passed-over object has no frame, so its keys must not touch the frame around it.
        if (skipping_) return;
        frame& f = frames_.back();
        f.member = field_of(f.at, k);
        if (f.member == field::other) {
            // field::other loses the spelling, which member() needs for its note when the value
            // comes.
            if (f.at == in::top || f.at == in::info) odd_key_ = k;
            return;
        }
        // One bit per field, so each enumerator must stay below 64; the last, `up`, is 38. The
        // shift has to be done in 64 bits, as `name` is already 32.
        const std::uint64_t bit = std::uint64_t(1) << unsigned(f.member);
        if (f.seen & bit) fail(where(true), "が重複しています");
        f.seen |= bit;
    });
}

// The path of the value that is due next, or nothing where a failure is held, a container is being
// passed over or the key is unknown. In a list the next element is not counted yet, hence the
// pending form of where().
std::string handler::pending_member() const {
    if (held_ || skipping_ || frames_.empty()) return {};
    const frame& f = frames_.back();
    if (!is_list(f.at) && f.member == field::other) return {};
    return where(true, true);
}

// Runs the handling of one token. A failure waits for the next token: where the text goes
// wrong right after this one, the parser's fault is the one to tell ("version": 1.0.0 is no
// number and no string).
template <class Fn> bool handler::step(Fn fn) {
    // A failure at the very last token has no next one to throw it; finish does that.
    if (held_) std::rethrow_exception(held_);
    token_ended();
    try {
        fn();
    } catch (const sys::failure&) {
        // Only a sys::failure is held back, and the parser goes on as if the token were fine;
        // other exceptions leave at once.
        held_ = std::current_exception();
    }
    return true;
}

bool handler::took(const val& v) {
    return step([&] {
        if (skipping_) {
            // Each container inside a passed-over one adds 1 here and closed takes it off: for
            // [[1],[2]] the count runs 1, 2, 1, 2, 1, 0. Open frames and passed-over levels share
            // one depth limit.
            if (v.container() && frames_.size() + ++skipping_ > std::size_t(json::max_depth))
                too_deep();
            return;
        }
        if (frames_.empty()) {
            if (v.k != val::object)
                throw sys::failure(what_ + " の最上位がオブジェクトではありません");
            return open(in::top, field::other);
        }
        frame& f = frames_.back();
        if (is_list(f.at)) {
            // Counted before it is handled, so where() finds the present element at count - 1.
            ++f.count;
            element(f.at, v);
        } else {
            member(f.at, f.member, v);
        }
    });
}

void handler::open(in at, field holder) {
    if (frames_.size() >= std::size_t(json::max_depth)) too_deep();
    // `holder` is the member under which the parent holds this container; where() builds the path
    // from it.
    frames_.push_back({at, holder});
}

void handler::skip(const val& v) {
    // A plain value is already over. A container's tokens are still to come, and the 1 stands for
    // the container itself.
    if (v.container()) skipping_ = 1;
}

void handler::record() {
    // One count for every kind of record together: exactly max_records pass, and the next one
    // fails.
    if (++records_ > max_records)
        throw sys::failure(what_ +
                           " が大きすぎます（ノーツ、小節線、テンポ変化、ストップ、サウンドチャン"
                           "ネルは合わせて " +
                           std::to_string(max_records / 10000) +
                           "万 個まで。これより大きい譜面のページはブラウザーで開けません）");
}

void handler::element(in at, const val& v) {
    if (at == in::bga_list) {
        ++c.bga_items;
        return skip(v);
    }
    if (at == in::subartists) {
        if (v.k == val::string) return c.head.subartists.push_back(text(v));
        // Noted once per chart, however many elements are no strings.
        if (!odd_subartist_) odd("info.subartists", "文字列の配列");
        odd_subartist_ = true;
        return skip(v);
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
        // All channels share one list of notes. A channel's notes are read before the next channel
        // begins, so they lie together from `first` on, and closed works out their count.
        c.channels.push_back({"", std::uint32_t(c.notes.size()), 0});
        return open(in::channel, field::other);
    default: // notes
        // Without this a note lacking x, l or c would take over the values of the note before.
        note_ = {};
        note_.channel = std::uint32_t(c.channels.size() - 1);
        return open(in::note, field::other);
    }
}

void handler::member(in at, field k, const val& v) {
    // Every list in "bga" is counted, whatever its name.
    if (at == in::bga) return v.k == val::array ? open(in::bga_list, k) : skip(v);
    if (k == field::other) {
        // An unknown member inside a record is passed over without a note, as millions of notes
        // might each have one.
        if (at == in::top || at == in::info)
            odd((at == in::info ? "info." : "") + odd_key_, {}, near_member(at, odd_key_));
        return skip(v);
    }
    // A null "sound_channels" goes on to top_member, which refuses it as no array.
    if (v.k == val::null && k != field::sound_channels) {
        // Absent: the member's default. A required one is missed where its object ends.
        frames_.back().seen &= ~(std::uint64_t(1) << unsigned(k));
        return;
    }
    if (at == in::top) return top_member(k, v);
    if (at == in::info) return info_member(k, v);
    record_member(at, k, v);
}

void handler::record_member(in at, field k, const val& v) {
    switch (at) {
    case in::channel:
        if (k == field::name) {
            c.channels.back().name = text(v);
            return;
        }
        if (v.k != val::array) fail(where(true), "が配列ではありません");
        return open(in::notes, k);
    case in::line:
        // Stored as soon as it is read: key refuses a second y and closed demands one, so a line
        // object adds exactly one position.
        lines_.push_back(unsigned_number(v));
        return;
    case in::bpm:
    case in::stop:
        // A tempo or a stop of 0 or less is read as written: players pass over it, and the
        // checks say so.
        if (k == field::y)
            event_.y = unsigned_number(v);
        else
            event_.value = number(v);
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
        } else if (k == field::c) {
            if (v.k != val::boolean) fail(where(true), "が真偽値ではありません");
            note_.c = v.b;
        } else { // t and up, players' extensions
            skip(v);
        }
        return;
    }
}

void handler::closed() {
    if (skipping_) {
        --skipping_;
        return;
    }
    const frame& f = frames_.back();
    auto has = [&](field k) { return (f.seen & (std::uint64_t(1) << unsigned(k))) != 0; };
    auto need = [&](field k) {
        // The path here names the object itself, since its missing member has no place in the
        // text.
        if (!has(k)) fail(where(false), "に \"" + std::string(name_of(k)) + "\" がありません");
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
        if (!has(field::l) || !has(field::c)) {
            // The note is not pushed yet, so the size is its own index; the count was 0 only for
            // the first such note.
            if (!c.notes_lacking++) c.first_lacking = c.notes.size();
        }
        c.notes.push_back(note_);
        break;
    case in::info:
        has_info_ = true;
        for (field k : player_info)
            if (!has(k)) c.info_lacking.push_back(name_of(k));
        break;
    case in::channel:
        c.channels.back().count = std::uint32_t(c.notes.size() - c.channels.back().first);
        // With `first` at 120 and 200 notes now, the channel has 80. One without "notes" gets 0.
        break;
    default:
        break;
    }
    // Popped last: f refers to this frame, and where() reads it for the messages above.
    frames_.pop_back();
}

void handler::finish() {
    if (held_) std::rethrow_exception(held_);
    if (!has_version_)
        throw sys::failure(what_ + " に \"version\" がありません（bmson 1.0.0 より前の形式です）");
    if (!has_channels_) throw sys::failure(what_ + " に \"sound_channels\" がありません");
    // With no "info" object, or a null one, closed never ran for it, so all its members are listed
    // here.
    if (!has_info_)
        for (field k : player_info) c.info_lacking.push_back(name_of(k));
    c.lines.reserve(lines_.size());
    for (double y : lines_) c.lines.push_back(y);
    lines_.clear();
    for (auto [from, to] : {std::pair{&bpms_, &c.bpm_events}, {&stops_, &c.stop_events}}) {
        to->reserve(from->size());
        for (const bmson::event& e : *from) to->push_back(e);
        from->clear();
        // Stable, so events at the same y keep the order they had in the text.
        std::stable_sort(to->begin(), to->end(),
                         [](const bmson::event& a, const bmson::event& b) { return a.y < b.y; });
    }
}

bmson read_bmson(const pull_fn& pull, std::string_view what) {
    handler h(pull, what);
    h.parse();
    h.finish();
    return std::move(h.c);
}

bmson read_bmson(std::string_view text, std::string_view what) {
    return read_bmson(
        [&](char* to, std::size_t room) {
            // Hands out at most `room` bytes and drops them from the front of `text`; once it is
            // used up, 0 is returned.
            std::size_t n = std::min(room, text.size());
            std::copy_n(text.data(), n, to);
            text.remove_prefix(n);
            return n;
        },
        what);
}

} // namespace chart
