/*
 * Makes, compares and searches the JSON values that chart documents are built from, and sets up a
 * document around them. A value's kind decides which of its fields counts, and an integer is held
 * as decimal text, so its length is not bounded by 64 bits. Object members form a vector sorted by
 * key, which find and set search by halving; code that fills it directly must keep that order.
 */
#include "chart.hpp"

#include <algorithm>
#include <bit>
#include <charconv>

namespace chart {

bool value::operator==(const value& o) const {
    // Kinds must match first, so integer 1 and real 1.0 differ.
    if (k != o.k) return false;
    switch (k) {
    case kind::null:
        return true;
    case kind::boolean:
        return b == o.b;
    // Bit for bit, so that -0.0 and 0.0 stay apart.
    case kind::real:
        return std::bit_cast<std::uint64_t>(r) == std::bit_cast<std::uint64_t>(o.r);
    case kind::integer:
    case kind::string:
        return text == o.text;
    case kind::array:
        return items == o.items;
    case kind::object:
        return members == o.members;
    }
    return false;
}

value make_integer(std::int64_t v) {
    value out;
    out.k = value::kind::integer;
    out.text = std::to_string(v);
    return out;
}

value make_real(double v) {
    value out;
    out.k = value::kind::real;
    out.r = v;
    return out;
}

value make_string(std::string s) {
    value out;
    out.k = value::kind::string;
    out.text = std::move(s);
    return out;
}

static auto lower_bound_key(const std::vector<member>& members, std::string_view key) {
    return std::lower_bound(members.begin(), members.end(), key,
                            [](const member& m, std::string_view k) { return m.key < k; });
}

const value* find(const value& object, std::string_view key) {
    if (object.k != value::kind::object) return nullptr;
    auto it = lower_bound_key(object.members, key);
    // The search stops at the first key not less than the one sought: with "a" and "c" held, "b"
    // lands on "c".
    if (it == object.members.end() || it->key != key) return nullptr;
    return &it->val;
}

void set(value& object, std::string_view key, value v) {
    auto& m = object.members;
    // The offset turns the const iterator into one that can be written through.
    auto it = m.begin() + (lower_bound_key(m, key) - m.cbegin());
    if (it != m.end() && it->key == key)
        it->val = std::move(v);
    else
        m.insert(it, member{std::string(key), std::move(v)});
}

bool is_one(const value& v) {
    switch (v.k) {
    case value::kind::boolean:
        return v.b;
    case value::kind::integer:
        return v.text == "1";
    case value::kind::real:
        return v.r == 1.0;
    default:
        return false;
    }
}

bool to_int64(const value& v, std::int64_t& out) {
    if (v.k != value::kind::integer) return false;
    const char* end = v.text.data() + v.text.size();
    auto [p, ec] = std::from_chars(v.text.data(), end, out);
    // "9223372036854775808" is one past the range: from_chars reports an error and leaves out
    // unchanged.
    return ec == std::errc() && p == end;
}

document start(value info, const std::vector<value>& names) {
    document doc;
    doc.info = std::move(info);
    doc.sound_channels.reserve(names.size());
    // Channels keep the order of names, duplicates included, and start without notes.
    for (const value& n : names) doc.sound_channels.push_back(sound_channel{n, {}});
    return doc;
}

void complete(document& doc) {
    doc.version = "1.0.0";
}

} // namespace chart
