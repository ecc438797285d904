#include "survey.hpp"

#include "block.hpp"

#include <algorithm>
#include <bit>

namespace json {

bool integer_literal(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    if (t.empty() || (t[0] == '0' && t.size() > 1)) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// The memory that malloc takes for a block of `n` bytes (glibc on 64 bits: a word of its own,
// rounded up to 16 bytes, 32 at least); other allocators are near enough.
std::size_t heap(std::size_t n) {
    return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t(15));
}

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
    std::size_t longest = 0, widest = 0;
    // nlohmann keeps the bytes it read since the start of the last string, number or literal
    // (a run of brackets, commas and blanks included): the most it kept, and where it started.
    std::size_t longest_run = 0, run_start = 0;

    // A string, a number or a literal starts at `i`.
    void new_run(std::size_t i) {
        longest_run = std::max(longest_run, i - run_start);
        run_start = i;
    }

    // A value or a key starts: the innermost array or object has at least one element.
    void token() {
        if (fresh) out.counts[open.back().at] = 1;
        fresh = false;
        key = false;
    }

    std::size_t string_at(std::size_t i) {
        new_run(i);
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
        new_run(i);
        token();
        std::size_t start = i;
        while (i < text.size() && number_char(text[i])) ++i;
        std::string_view lit = text.substr(start, i - start);
        longest = std::max(longest, lit.size());
        // Past about 300 digits strtod overflows; such an integer is read from its text.
        if (lit.size() > 300 && integer_literal(lit)) {
            out.value_bytes += text_bytes(lit.size());
            if (out.patched.empty()) out.patched.assign(text);
            out.patched.replace(start, lit.size(), "1." + std::string(lit.size() - 2, '0'));
            ++out.long_integers;
        }
        return i;
    }
};

} // namespace

survey survey_text(std::string_view text) {
    looker look{text, {}, {}};
    look.out.value_bytes = sizeof(value);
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
            look.new_run(i);
            look.token();
            while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
        } else {
            ++i;
        }
    }
    survey& out = look.out;
    look.new_run(text.size());
    // The text (and its patched copy) and the counts (with their blocks' map); nlohmann's copy
    // of the bytes since the last token started and its copy of the longest token, each grown
    // by doubling, at most twice what they hold at their largest where none of their old
    // blocks is used again; the order of the widest object's members when they are sorted; and
    // a few MiB for what the run holds besides (the parser's stacks, malloc's own).
    out.work_bytes = text.size() + out.patched.size() + out.counts.size() * 5 +
                     2 * std::bit_ceil(look.longest_run) + 4 * look.longest + look.widest * 4 +
                     (std::size_t(4) << 20);
    return std::move(out);
}

} // namespace json
