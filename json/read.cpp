// Reading JSON through nlohmann's SAX interface into our own values.
//
// nlohmann hands an integer over as a 64-bit number ("-0" as 0), a longer one as a real with
// its text, and refuses one past the double range. Where a number's own text is needed, it is
// taken from the text at the parser's position: nlohmann reads the text through an iterator
// that tells where it is, and a number ends where the parser stopped reading it.
#include "block.hpp"
#include "explain.hpp"
#include "parse.hpp"
#include "survey.hpp"

#include "../sys/sys.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <numeric>

namespace json {

namespace {

struct line_column {
    std::size_t line = 1, column = 1;
};

// nlohmann reports the count of bytes read up to and including the offending one; lines and
// columns are counted in characters, as an editor shows them.
line_column locate(std::string_view text, std::size_t bytes_read) {
    line_column lc;
    std::size_t end = std::min(bytes_read == 0 ? 0 : bytes_read - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\n') {
            ++lc.line;
            lc.column = 1;
        } else if ((ch & 0xC0) != 0x80) {
            ++lc.column;
        }
    }
    return lc;
}

class builder : public nlohmann::json_sax<nlohmann::json> {
  public:
    // `input` is what the parser reads, `text` the text itself: they differ only where the
    // survey wrote a long integer as a real, byte for byte in the same places.
    builder(const survey& found, std::string_view input, std::string_view text,
            const once_keys& once)
        : found_(found), once_(once), input_(input), text_(text), seen_(input.data()) {}

    value result;
    std::size_t error_position = 0;
    bool number_too_large = false;
    bool too_deep = false;
    const char** seen() { return &seen_; }
    // A key that may stand once was written twice.
    bool repeated() const { return repeated_; }
    // Every integer the survey wrote as a real was read as a number.
    bool long_integers_read() const { return long_read_ == found_.long_integers; }

    bool null() override {
        slot();
        return true;
    }
    bool boolean(bool v) override {
        *slot() = make_bool(v);
        return true;
    }
    bool number_integer(number_integer_t v) override {
        // Only a zero may have been written "-0".
        *slot() = v == 0 && literal() == "-0" ? make_integer_text("-0") : make_integer(v);
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        *slot() = v <= number_unsigned_t(INT64_MAX) ? make_integer(std::int64_t(v))
                                                    : make_integer_text(std::to_string(v));
        return true;
    }
    bool number_float(number_float_t v, const string_t&) override {
        // Integers beyond 64 bits come as reals; their digits are kept as written.
        std::string_view lit = literal();
        if (integer_literal(lit)) {
            *slot() = make_integer_text(lit);
            if (input_.data() != text_.data() &&
                input_.substr(std::size_t(lit.data() - text_.data()), lit.size()) != lit)
                ++long_read_;
        } else {
            *slot() = make_real(v);
        }
        return true;
    }
    bool string(string_t& s) override {
        value* v = slot();
        v->k = value::kind::string;
        block::held(*v) = make_text(s);
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open<member>(value::kind::object); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        const watch w = watch_.back();
        sort_members(*open_.back(), [&](std::string_view key) {
            repeated_ = repeated_ || kept_once(once_, w, key);
        });
        return end_array();
    }
    bool start_array(std::size_t) override { return open<value>(value::kind::array); }
    bool end_array() override {
        open_.pop_back();
        watch_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_position = position;
        number_too_large = ex.id == 406;
        return false;
    }

  private:
    const survey& found_;
    const once_keys& once_;
    std::string_view input_, text_;
    const char* seen_; // where the parser's iterator is
    std::size_t next_container_ = 0;
    std::size_t long_read_ = 0;
    std::vector<value*> open_; // the arrays and objects being filled, innermost last
    std::vector<watch> watch_; // for each, which of its keys may stand once
    bool repeated_ = false;
    std::string key_; // the key of the member that comes next

    // The text of the number the parser has just read. It read one byte past the number to
    // see that it ended, unless the text ended there; a number is followed by no byte that
    // could be part of it in any text the parser accepts.
    std::string_view literal() const {
        std::size_t end = std::size_t(seen_ - input_.data());
        if (end > 0 && !(end == input_.size() && number_char(input_[end - 1]))) --end;
        std::size_t start = end;
        while (start > 0 && number_char(input_[start - 1])) --start;
        return text_.substr(start, end - start);
    }

    // Where the next value goes: the next element of the innermost array or object, or the
    // result. The room was made when it opened; more is made only where the survey was wrong.
    value* slot() {
        if (open_.empty()) return &result;
        value& top = *open_.back();
        void*& p = block::held(top);
        if (top.k == value::kind::array) {
            p = block::room<value>(p, 1);
            value* v = new (block::data<value>(p) + static_cast<block*>(p)->size) value();
            ++static_cast<block*>(p)->size;
            return v;
        }
        p = block::room<member>(p, 1);
        member* m = new (block::data<member>(p) + static_cast<block*>(p)->size)
            member{std::move(key_), value()};
        ++static_cast<block*>(p)->size;
        return &m->val;
    }

    template <class T> bool open(value::kind k) {
        if (open_.size() >= std::size_t(max_depth)) {
            too_deep = true;
            return false;
        }
        // The key of the member that opens is still at hand before its slot takes it.
        watch_.push_back(k != value::kind::object
                             ? watch::none
                             : watch_of(once_, open_.size(),
                                        open_.empty() || open_.back()->k == value::kind::object,
                                        key_));
        value* v = slot();
        v->k = k;
        std::size_t n = next_container_ < found_.counts.size() ? found_.counts[next_container_] : 0;
        ++next_container_;
        if (n > 0) block::held(*v) = block::make<T>(n);
        open_.push_back(v);
        return true;
    }

    // Members sorted by key, the last of equal keys kept. Most objects come sorted or nearly;
    // the others are put in order through a list of positions, which costs less memory than
    // a stable sort's copy of the members.
    template <class Fn> static void sort_members(value& obj, Fn on_repeat) {
        void* p = block::held(obj);
        if (!p) return;
        member* m = block::data<member>(p);
        std::size_t& size = static_cast<block*>(p)->size;
        auto by_key = [](const member& a, const member& b) { return a.key < b.key; };
        if (!std::is_sorted(m, m + size, by_key)) {
            std::vector<std::uint32_t> order(size);
            std::iota(order.begin(), order.end(), 0u);
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return m[a].key < m[b].key || (m[a].key == m[b].key && a < b);
            });
            // Each cycle of the permutation is followed once, moving one member at a time.
            for (std::size_t start = 0; start < size; ++start) {
                if (order[start] == start) continue;
                member held = std::move(m[start]);
                std::size_t at = start;
                while (order[at] != start) {
                    std::size_t from = order[at];
                    m[at] = std::move(m[from]);
                    order[at] = std::uint32_t(at);
                    at = from;
                }
                m[at] = std::move(held);
                order[at] = std::uint32_t(at);
            }
        }
        std::size_t kept = 0;
        for (std::size_t n = 0; n < size; ++n) {
            if (kept > 0 && m[kept - 1].key == m[n].key) {
                on_repeat(m[n].key);
                m[kept - 1] = std::move(m[n]);
            } else if (kept != n)
                m[kept++] = std::move(m[n]);
            else
                ++kept;
        }
        for (std::size_t n = kept; n < size; ++n) m[n].~member();
        size = kept;
    }
};

} // namespace

bool utf16_text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    return bytes.size() >= 2 && (bytes[0] == 0) != (bytes[1] == 0);
}

std::size_t reading_cost(std::string_view text) {
    const survey found = survey_text(text);
    return found.value_bytes + found.work_bytes;
}

value read_json(std::string_view text, std::string_view what, const once_keys& once) {
    const std::string name(what);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        throw sys::failure(name + " の先頭にBOMが付いています。BOMなしのUTF-8で保存してください");
    if (utf16_text(text))
        throw sys::failure(name + " はUTF-16で保存されています。BOMなしのUTF-8で保存してくださ"
                                  "い");
    survey found = survey_text(text);
    const std::size_t need = found.value_bytes + found.work_bytes;
    if (need > memory_budget(text.size())) {
        auto mib = [](std::size_t n) { return std::to_string((n + (1 << 20) - 1) >> 20); };
        throw sys::failure(name + " が大きすぎます（読み込むのに約 " + mib(need) +
                           " MiB のメモリが要ります。この大きさのファイルでは " +
                           mib(memory_budget(text.size())) + " MiB まで）");
    }
    std::string_view input = found.patched.empty() ? text : std::string_view(found.patched);
    builder b(found, input, text, once);
    tracked first{input.data(), b.seen()}, last{input.data() + input.size(), b.seen()};
    bool ok = nlohmann::json::sax_parse(first, last, &b, nlohmann::json::input_format_t::json, true,
                                        false);
    if (b.too_deep)
        throw sys::failure(name + " の入れ子が深すぎます（" + std::to_string(max_depth) +
                           "段まで）");
    if (!ok) {
        line_column lc = locate(text, b.error_position);
        // Told from the text where the parser stopped, not from its own message.
        explained e{"数値が大きすぎます", ""};
        if (!b.number_too_large)
            e = explain_syntax(text, b.error_position == 0 ? 0 : b.error_position - 1);
        throw sys::failure(name + " を読めません: " + e.problem + "（" + std::to_string(lc.line) +
                           "行 " + std::to_string(lc.column) + "列）" +
                           (e.hint.empty() ? "" : "。" + e.hint));
    }
    // The survey sees strings and numbers where the parser does in any text the parser takes;
    // a long integer's place read as anything else would have changed a string.
    if (!b.long_integers_read())
        throw sys::failure(name + " を読めません: JSONの書き方が正しくありません");
    if (b.repeated()) {
        b.result = value(); // its memory is the second pass's
        const repeat r = find_repeat(input, once);
        const line_column lc = locate(text, r.at + 1);
        throw sys::failure(name + (r.inside.empty() ? " に " : " の \"" + r.inside + "\" に ") +
                           "\"" + r.key + "\" が2回書かれています（" + std::to_string(lc.line) +
                           "行 " + std::to_string(lc.column) + "列）。1つにしてください");
    }
    return std::move(b.result);
}

} // namespace json
