// JSON values as the programs read and write them: the value type, the reader (read_json, with
// the memory it may take and the keys that may stand once) and the writer of values with the
// projects' layout (sorted keys, two-space indentation, the number forms of the chart format;
// strings through text::json_string).
//
// Values keep their kind and content from reading to writing: an integer keeps its digits (of
// any length, "-0" included), a real its double, and object members are kept sorted by key
// bytes, which for UTF-8 is code-point order. A value is small (24 bytes): an integer that
// fits 64 bits and a real are held in place, and only strings, long integers and non-empty
// arrays and objects take memory of their own, so a large JSON text costs a bounded multiple
// of its size.
#pragma once

#include "../text/text.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json {

struct member;

struct value {
    enum class kind : std::uint8_t { null, boolean, integer, real, string, array, object };
    kind k = kind::null;
    union {
        bool b;             // boolean
        std::int64_t i = 0; // integer, where its digits are not held as text
        double r;           // real
    };

    value() = default;
    value(const value& o);
    value(value&& o) noexcept;
    value& operator=(const value& o);
    value& operator=(value&& o) noexcept;
    ~value();

    bool operator==(const value& o) const;

    // A string's UTF-8 content; empty for any other kind.
    std::string_view str() const;
    // An integer's decimal digits, as written; empty for any other kind.
    std::string integer_text() const;
    // Whether an integer's digits are held as text (beyond 64 bits, or "-0") instead of in i.
    bool text_held() const { return k == kind::integer && p; }
    // An array's elements and an object's members (sorted by key, keys unique); empty for any
    // other kind.
    std::span<const value> items() const;
    std::span<const member> members() const;

  private:
    friend struct block;
    // The memory a value holds, by kind: a string's text, an integer's digits where they do
    // not fit 64 bits or are "-0", an array's elements, an object's members; none where there
    // is nothing to hold.
    void* p = nullptr;
};

struct member {
    std::string key;
    value val;
    bool operator==(const member&) const = default;
};

value make_bool(bool v);
value make_integer(std::int64_t v);
// An integer from its decimal digits (an optional '-', then digits), of any length.
value make_integer_text(std::string_view digits);
value make_real(double v);
value make_string(std::string s);
value make_array(std::vector<value> items);
// Members in any order; the last of equal keys wins.
value make_object(std::vector<member> members);

// The member with this key, or nullptr (also when the value is not an object).
const value* find(const value& object, std::string_view key);
// Sets a member of an object, keeping the members sorted.
void set(value& object, std::string_view key, value v);
// Whether the value is the number one or true (1, 1.0, true).
bool is_one(const value& v);
// The integer's value where it fits 64 bits.
bool to_int64(const value& v, std::int64_t& out);
// The number as a double: an integer or a real; false for any other kind.
bool to_double(const value& v, double& out);

// Deepest nesting of arrays and objects that the reader accepts.
inline constexpr int max_depth = 512;

// The memory that reading a text of `size` bytes may take, the text and its value included: 16
// times its size plus 64 MiB. A text whose reading would take more (a long run of tiny arrays
// such as [[0],[0],...]) is refused before it is parsed.
inline constexpr std::size_t memory_budget(std::size_t size) {
    return 16 * size + (std::size_t(64) << 20);
}

// The most memory that reading the text takes, the text and its value included, as a look over
// it finds (what read_json compares with memory_budget).
std::size_t reading_cost(std::string_view text);

// Keys that may stand only once in an object, where the last of equal keys would otherwise
// win without a word: those in `top` of the top-level object, and every key of the top-level
// members named in `inside` (objects).
struct once_keys {
    std::span<const std::string_view> top;
    std::span<const std::string_view> inside;
};

// Reads a JSON text. A UTF-8 byte-order mark, a text in UTF-16, a syntax error (with its line
// and column), a number outside the double range, nesting deeper than max_depth, a value
// beyond memory_budget and a key of `once` written twice (with the line and column of the
// second) are failures; `what` names the text in the description, for example the job file's
// name. Any other repeated key: the last one wins.
value read_json(std::string_view text, std::string_view what, const once_keys& once = {});

// Whether the bytes are a text in UTF-16, which read_json refuses: told by the byte-order
// mark, or by the NUL byte beside the first character, which is ASCII in any JSON text.
bool utf16_text(std::string_view bytes);

// --- writing ---

// Whether a double is a safe integer: a whole number of at most 2^53 - 1 either way. Doubles
// hold every integer in that range, so such a number's digits, and the sums and differences
// of two such numbers that stay in it, are exact in any reader (JavaScript's
// Number.isSafeInteger). The one rule for writing a double as a whole number.
constexpr bool safe_integer(double v) {
    return v >= -(0x1p53 - 1) && v <= 0x1p53 - 1 && v == double(std::int64_t(v));
}

// Number forms: integers in plain decimal; reals in the shortest form that reads back the
// same, positional with at least one digit after the point for decimal exponents -4..15, and
// d.ddde+XX otherwise. Each writes at p and returns the end; 24 and 32 bytes are enough.
char* put_int(char* p, std::int64_t v);
char* put_real(char* p, double v);
std::string format_real(double v);

// Writes the items of a list, each on a line of its own two spaces deeper than `indent`, by
// `write_one`; an empty list as its two brackets.
template <class List, class Fn>
void write_list(text::sink& out, const List& list, int indent, char open, char close,
                Fn write_one) {
    out.append(open);
    if (std::empty(list)) {
        out.append(close);
        return;
    }
    bool first = true;
    for (const auto& item : list) {
        if (!first) out.append(',');
        first = false;
        out.line(indent + 2);
        write_one(item);
        out.flush_at();
    }
    out.line(indent);
    out.append(close);
}

// The value laid out from the given indentation on (its first line is not indented).
void write_value(text::sink& out, const value& v, int indent);
std::string value_text(const value& v, std::string_view newline = "\n");

} // namespace json
