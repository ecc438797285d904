// Reading JSON through nlohmann's SAX interface into our own values.
//
// nlohmann hands integers over as 64-bit numbers (losing "-0") and longer ones as reals with
// their text, and rejects those past the double range. So a look over the source beforehand
// finds the literals whose own text must be kept, and the k-th number event is matched with
// the k-th literal. Integer literals too long for strtod are handed to nlohmann as a harmless
// real of the same length, so that positions in error messages stay right.
#include "block.hpp"
#include "explain.hpp"

#include "../common/failure.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <numeric>

namespace json {

namespace {

bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool integer_literal(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    if (t.empty() || (t[0] == '0' && t.size() > 1)) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The memory that malloc takes for a block of `n` bytes (glibc on 64 bits: a word of its own,
// rounded up to 16 bytes, 32 at least); other allocators are near enough.
std::size_t heap(std::size_t n) {
    return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t(15));
}

// What a look over the text finds before it is parsed: the number of elements of every array
// and object, so that each gets its memory once and at its size, the number literals whose
// own text must be kept, and the memory the value will take. Where the text is not valid JSON
// the look may see other tokens than nlohmann does, but nlohmann then stops with an error; the
// counts are only a guide.
struct survey {
    std::vector<std::uint32_t> counts; // per array and object, in the order they open
    // Ordinals of the number literals "-0", which nlohmann hands over as 0.
    std::vector<std::uint64_t> minus_zero;
    // Ordinals of the integers too long for strtod, which nlohmann is given as a real of the
    // same length, with their text.
    std::vector<std::pair<std::size_t, std::string_view>> long_integers;
    std::string patched; // the text with the long integers replaced, where there are any
    std::size_t value_bytes = sizeof(value); // the value's memory once it is read
    std::size_t work_bytes = 0;              // what reading needs besides, at its peak
};

// A text block of `n` bytes; one byte is held in a shared block.
std::size_t text_bytes(std::size_t n) {
    return n <= 1 ? 0 : heap(sizeof(block) + n);
}

// The look over the text, a token at a time; each step returns where the next token may start.
struct looker {
    std::string_view text;
    survey out;
    struct open_one {
        std::uint32_t at; // index into counts
        bool object;
    };
    std::vector<open_one> open; // the arrays and objects open, innermost last
    bool fresh = false;         // nothing seen yet in the innermost one
    bool key = false;           // the next string is a member's key
    std::size_t numbers = 0, longest = 0, widest = 0;

    // A value or a key starts: the innermost array or object has at least one element.
    void token() {
        if (fresh) out.counts[open.back().at] = 1;
        fresh = false;
        key = false;
    }

    std::size_t string_at(std::size_t i) {
        bool is_key = key;
        token();
        std::size_t start = ++i;
        for (; i < text.size() && text[i] != '"'; ++i)
            if (text[i] == '\\') ++i;
        // Escapes only make the text shorter than its source.
        std::size_t n = std::min(i, text.size()) - start;
        longest = std::max(longest, n);
        if (!is_key)
            out.value_bytes += text_bytes(n);
        else if (n >= sizeof(std::string)) // longer than std::string holds in place
            out.value_bytes += heap(n + 1);
        return i + 1;
    }

    void opening(bool object) {
        token();
        open.push_back({std::uint32_t(out.counts.size()), object});
        out.counts.push_back(0);
        fresh = true;
        key = object;
    }

    void closing() {
        if (!open.empty()) {
            std::size_t n = out.counts[open.back().at];
            if (n > 0)
                out.value_bytes +=
                    heap(sizeof(block) + n * (open.back().object ? sizeof(member) : sizeof(value)));
            if (open.back().object) widest = std::max(widest, n);
            open.pop_back();
        }
        fresh = false;
        key = false;
    }

    void comma() {
        if (!open.empty()) ++out.counts[open.back().at];
        key = !open.empty() && open.back().object;
    }

    std::size_t number_at(std::size_t i) {
        token();
        std::size_t start = i;
        while (i < text.size() && number_char(text[i])) ++i;
        std::string_view lit = text.substr(start, i - start);
        longest = std::max(longest, lit.size());
        // Past about 300 digits strtod overflows; such an integer is kept from its text.
        if (lit == "-0") {
            out.minus_zero.push_back(numbers);
        } else if (lit.size() > 300 && integer_literal(lit)) {
            out.long_integers.emplace_back(numbers, lit);
            out.value_bytes += text_bytes(lit.size());
            if (out.patched.empty()) out.patched.assign(text);
            out.patched.replace(start, lit.size(), "1." + std::string(lit.size() - 2, '0'));
        }
        ++numbers;
        return i;
    }
};

survey survey_text(std::string_view text) {
    looker look{text, {}, {}};
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = look.string_at(i);
        } else if (c == '[' || c == '{') {
            // The reader refuses the text there; nothing past it matters.
            if (look.open.size() >= std::size_t(max_depth)) {
                look.token();
                break;
            }
            look.opening(c == '{');
            ++i;
        } else if (c == ']' || c == '}') {
            look.closing();
            ++i;
        } else if (c == ',') {
            look.comma();
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            i = look.number_at(i);
        } else if (c >= 'a' && c <= 'z') {
            look.token();
            while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
        } else {
            ++i;
        }
    }
    survey& out = look.out;
    out.counts.shrink_to_fit();
    out.minus_zero.shrink_to_fit();
    // The text (and its patched copy), these findings, nlohmann's two copies of the longest
    // token (each grown by halves), and the order of the widest object's members.
    out.work_bytes = text.size() + out.patched.size() + out.counts.size() * 4 +
                     out.minus_zero.size() * 8 + out.long_integers.size() * 24 + 4 * look.longest +
                     look.widest * 4;
    return std::move(out);
}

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
    explicit builder(const survey& found) : found_(found) {}

    value result;
    std::size_t error_position = 0;
    bool number_too_large = false;
    bool too_deep = false;

    bool null() override {
        slot();
        return true;
    }
    bool boolean(bool v) override {
        *slot() = make_bool(v);
        return true;
    }
    bool number_integer(number_integer_t v) override {
        *slot() = kept_number().empty() ? make_integer(v) : make_integer_text(kept_);
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (!kept_number().empty())
            *slot() = make_integer_text(kept_);
        else if (v <= number_unsigned_t(INT64_MAX))
            *slot() = make_integer(std::int64_t(v));
        else
            *slot() = make_integer_text(std::to_string(v));
        return true;
    }
    bool number_float(number_float_t v, const string_t& text) override {
        // nlohmann hands integers beyond 64 bits over as reals, with their text.
        if (!kept_number().empty())
            *slot() = make_integer_text(kept_);
        else if (integer_literal(text))
            *slot() = make_integer_text(text);
        else
            *slot() = make_real(v);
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
        sort_members(*open_.back());
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open<value>(value::kind::array); }
    bool end_array() override {
        open_.pop_back();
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
    std::size_t next_container_ = 0;
    std::size_t next_number_ = 0;
    std::size_t next_zero_ = 0;
    std::size_t next_long_ = 0;
    std::string_view kept_;
    std::vector<value*> open_; // the arrays and objects being filled, innermost last
    std::string key_;          // the key of the member that comes next

    // The text of the number that comes now, where it is kept as written; empty otherwise.
    std::string_view kept_number() {
        kept_ = {};
        if (next_zero_ < found_.minus_zero.size() &&
            found_.minus_zero[next_zero_] == next_number_) {
            kept_ = "-0";
            ++next_zero_;
        } else if (next_long_ < found_.long_integers.size() &&
                   found_.long_integers[next_long_].first == next_number_) {
            kept_ = found_.long_integers[next_long_++].second;
        }
        ++next_number_;
        return kept_;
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
    static void sort_members(value& obj) {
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
            if (kept > 0 && m[kept - 1].key == m[n].key)
                m[kept - 1] = std::move(m[n]);
            else if (kept != n)
                m[kept++] = std::move(m[n]);
            else
                ++kept;
        }
        for (std::size_t n = kept; n < size; ++n) m[n].~member();
        size = kept;
    }
};

} // namespace

value read_json(std::string_view text, std::string_view what) {
    const std::string name(what);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        throw common::failure(name +
                              " の先頭にBOMが付いています。BOMなしのUTF-8で保存してください");
    if (content_of(text) == content::utf16)
        throw common::failure(name + " はUTF-16で保存されています。BOMなしのUTF-8で保存してくださ"
                                     "い");
    survey found = survey_text(text);
    const std::size_t need = found.value_bytes + found.work_bytes;
    if (need > memory_budget(text.size())) {
        auto mib = [](std::size_t n) { return std::to_string((n + (1 << 20) - 1) >> 20); };
        throw common::failure(name + " が大きすぎます（読み込むのに約 " + mib(need) +
                              " MiB のメモリが要ります。この大きさのファイルでは " +
                              mib(memory_budget(text.size())) + " MiB まで）");
    }
    builder b(found);
    std::string_view input = found.patched.empty() ? text : std::string_view(found.patched);
    bool ok = nlohmann::json::sax_parse(input.begin(), input.end(), &b,
                                        nlohmann::json::input_format_t::json, true, false);
    if (b.too_deep)
        throw common::failure(name + " の入れ子が深すぎます（" + std::to_string(max_depth) +
                              "段まで）");
    if (!ok) {
        line_column lc = locate(text, b.error_position);
        // Told from the text where the parser stopped, not from its own message.
        explained e{"数値が大きすぎます", ""};
        if (!b.number_too_large)
            e = explain_syntax(text, b.error_position == 0 ? 0 : b.error_position - 1);
        throw common::failure(name + " を読めません: " + e.problem + "（" +
                              std::to_string(lc.line) + "行 " + std::to_string(lc.column) + "列）" +
                              (e.hint.empty() ? "" : "。" + e.hint));
    }
    return std::move(b.result);
}

} // namespace json
