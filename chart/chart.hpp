// The chart document, the JSON value type it is made of, and the text it is written as.
//
// Values read from a job keep their kind and content: an integer keeps its own decimal text
// (of any length), a real its double, and object members are kept sorted by key bytes, which
// for UTF-8 is code-point order. The document holds notes, tempo records and bar lines as
// plain records rather than JSON values, so that a chart with millions of notes stays small.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace chart {

struct member;

struct value {
    enum class kind : std::uint8_t { null, boolean, integer, real, string, array, object };
    kind k = kind::null;
    bool b = false;
    double r = 0.0;
    std::string text;            // an integer's decimal digits, or a string's UTF-8 content
    std::vector<value> items;    // array elements
    std::vector<member> members; // object members, sorted by key, keys unique

    bool operator==(const value&) const;
};

struct member {
    std::string key;
    value val;
    bool operator==(const member&) const = default;
};

value make_integer(std::int64_t v);
value make_real(double v);
value make_string(std::string s);

// The member with this key, or nullptr.
const value* find(const value& object, std::string_view key);
// Sets a member of an object, keeping the members sorted.
void set(value& object, std::string_view key, value v);
// Whether the value is the number one or true (1, 1.0, true).
bool is_one(const value& v);
// The integer's value where it fits 64 bits.
bool to_int64(const value& v, std::int64_t& out);

// Deepest nesting of arrays and objects that the reader accepts.
inline constexpr int max_depth = 512;

// Reads a JSON text. A UTF-8 byte-order mark, a syntax error (with its line and column), a
// number outside the double range and nesting deeper than max_depth are failures; `what`
// names the text in the description, for example the job file's name. Duplicate keys: the
// last one wins.
value read_json(std::string_view text, std::string_view what);

// --- the chart document ---

struct note {
    double y;
    std::int64_t x;
    bool c;
};

struct bpm_event {
    double bpm;
    std::int64_t y;
};

struct sound_channel {
    value name;
    std::vector<note> notes;
};

struct document {
    value info; // an object
    std::vector<bpm_event> bpm_events;
    std::vector<double> lines;
    std::vector<sound_channel> sound_channels;
    std::string version;
};

// A document with this info (which must be an object), no records, and one empty sound
// channel per name.
document start(value info, const std::vector<value>& names);
void complete(document& doc);

// --- text ---

// Collects text and hands it on in large pieces, so that a chart of any size is written
// without holding all of its text.
struct sink {
    std::string_view newline = "\n";
    std::function<void(std::string_view)> emit;
    std::string buf;

    void flush();
};

// Real numbers in the shortest form that reads back the same.
std::string format_real(double v);
void write_string(std::string& out, std::string_view s);

// The value laid out from the given indentation on (its first line is not indented).
void write_value(sink& out, const value& v, int indent);
void write_document(sink& out, const document& doc);

std::string value_text(const value& v, std::string_view newline = "\n");
std::string document_text(const document& doc, std::string_view newline = "\n");

} // namespace chart
