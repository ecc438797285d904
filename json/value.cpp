/*
 * Holds, copies, frees, compares and edits JSON values: a scalar sits in the value itself, while
 * text, array elements and object members live in a block that the value owns. Every text block
 * comes from make_text, which gives null for empty text and a shared static block for the shortest
 * ones, so copying and freeing both check for these two cases first. Objects are kept sorted by
 * key with no key twice; set maintains that order, and lookup and equality depend on it.
 */
#include "block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>

namespace json {

namespace {

// An integer counts as text because one that cannot be held as a number keeps its digits in a
// character block.
bool holds_text(value::kind k) {
    return k == value::kind::string || k == value::kind::integer;
}

// The texts of one byte and "-0" are never written to, so every value holding one shares a
// block made once: a text of a few bytes would otherwise take 32 bytes of its own.
struct shared_text {
    block head;
    char text[8];
};
static_assert(offsetof(shared_text, text) == sizeof(block));

// Entry n holds the single byte n and entry 256 holds "-0"; make_text indexes by this layout and
// shared() tests against its 257 entries.
const shared_text* shared_texts() {
    static const auto table = [] {
        std::array<shared_text, 257> t{};
        for (std::size_t n = 0; n < 256; ++n) t[n] = {{1, 1}, {char(n)}};
        t[256] = {{2, 2}, {'-', '0'}};
        return t;
    }();
    return table.data();
}

// std::less orders pointers into unrelated objects, which a plain < does not guarantee.
bool shared(const void* p) {
    const shared_text* t = shared_texts();
    std::less<const void*> before;
    return !before(p, t) && before(p, t + 257);
}

// The kind must be the one the block was made under, since it picks the element type to destroy.
// Shared entries are static storage and must never reach operator delete.
void release(value::kind k, void* p) {
    if (!p || shared(p)) return;
    if (holds_text(k))
        ::operator delete(p);
    else if (k == value::kind::array)
        block::destroy<value>(p);
    else if (k == value::kind::object)
        block::destroy<member>(p);
}

template <class T> void* copy_block(const void* from) {
    const block* b = static_cast<const block*>(from);
    void* p = block::make<T>(b->size);
    const T* src = block::data<T>(const_cast<void*>(from));
    T* dst = block::data<T>(p);
    try {
        for (std::size_t n = 0; n < b->size; ++n) {
            new (dst + n) T(src[n]);
            // The size rises only after an element is constructed, so the catch below never
            // destroys one that does not exist.
            static_cast<block*>(p)->size = n + 1;
        }
    } catch (...) {
        // Out of memory part-way: the elements copied so far go with their block.
        block::destroy<T>(p);
        throw;
    }
    return p;
}

// A shared block is handed on as the same pointer and needs no reference count, as nobody frees
// it. Arrays and objects are copied deeply, each element through its own copy constructor.
void* copy_held(value::kind k, const void* p) {
    if (!p || shared(p)) return const_cast<void*>(p);
    if (holds_text(k)) {
        const block* b = static_cast<const block*>(p);
        return make_text({block::data<char>(const_cast<void*>(p)), b->size});
    }
    return k == value::kind::array ? copy_block<value>(p) : copy_block<member>(p);
}

template <class T> std::span<const T> elements(const void* p) {
    if (!p) return {};
    return {block::data<T>(const_cast<void*>(p)), static_cast<const block*>(p)->size};
}

auto lower_bound_key(std::span<const member> members, std::string_view key) {
    return std::lower_bound(members.begin(), members.end(), key,
                            [](const member& m, std::string_view k) { return m.key < k; });
}

} // namespace

void* make_text(std::string_view s) {
    if (s.empty()) return nullptr;
    // The cast keeps bytes above 127 in range: 0xE9 gives index 233, where a signed char would
    // give -23.
    if (s.size() == 1) return const_cast<shared_text*>(shared_texts() + std::uint8_t(s[0]));
    if (s == "-0") return const_cast<shared_text*>(shared_texts() + 256);
    void* p = block::make<char>(s.size());
    std::memcpy(block::data<char>(p), s.data(), s.size());
    static_cast<block*>(p)->size = s.size();
    return p;
}

value::value(const value& o) : k(o.k), p(copy_held(o.k, o.p)) {
    std::memcpy(&i, &o.i, sizeof i);
}

// The source becomes null without a block, so its destructor cannot free what was moved out.
value::value(value&& o) noexcept : k(o.k), p(o.p) {
    std::memcpy(&i, &o.i, sizeof i);
    o.k = kind::null;
    o.p = nullptr;
}

value& value::operator=(const value& o) {
    // The copy is finished before the old block is released, so running out of memory leaves this
    // value unchanged, and the source may be an element inside it.
    if (this != &o) *this = value(o);
    return *this;
}

value& value::operator=(value&& o) noexcept {
    if (this == &o) return *this;
    release(k, p);
    k = o.k;
    std::memcpy(&i, &o.i, sizeof i);
    p = o.p;
    o.k = kind::null;
    o.p = nullptr;
    return *this;
}

value::~value() {
    release(k, p);
}

std::string_view value::str() const {
    if (k != kind::string) return {};
    return p ? std::string_view(block::data<char>(p), static_cast<block*>(p)->size)
             : std::string_view();
}

std::string value::integer_text() const {
    if (k != kind::integer) return {};
    if (p) return std::string(block::data<char>(p), static_cast<block*>(p)->size);
    return std::to_string(i);
}

std::span<const value> value::items() const {
    return k == kind::array ? elements<value>(p) : std::span<const value>();
}

std::span<const member> value::members() const {
    return k == kind::object ? elements<member>(p) : std::span<const member>();
}

bool value::operator==(const value& o) const {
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
        // Digits are held as text only where they cannot be held as a number, so a number
        // never equals a text.
        if (!p && !o.p) return i == o.i;
        return p && o.p && integer_text() == o.integer_text();
    case kind::string:
        return str() == o.str();
    case kind::array:
        return std::ranges::equal(items(), o.items());
    case kind::object:
        // Both sides are sorted by key, so the order in which members were added makes no
        // difference.
        return std::ranges::equal(members(), o.members());
    }
    return false;
}

value make_bool(bool v) {
    value out;
    out.k = value::kind::boolean;
    out.b = v;
    return out;
}

value make_integer(std::int64_t v) {
    value out;
    out.k = value::kind::integer;
    out.i = v;
    return out;
}

// "9223372036854775807" fits and is held as a number; "9223372036854775808" overflows, and "007",
// "-05" and "-0" would print differently, so these keep their text.
value make_integer_text(std::string_view digits) {
    value out;
    out.k = value::kind::integer;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Held as a number only where the number gives the same digits back.
    if (ec == std::errc() && end == digits.data() + digits.size() && digits != "-0" &&
        (digits.size() < 2 || digits[digits.front() == '-' ? 1 : 0] != '0'))
        out.i = v;
    else
        block::held(out) = make_text(digits);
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
    block::held(out) = make_text(s);
    return out;
}

value make_array(std::vector<value> items) {
    value out;
    out.k = value::kind::array;
    if (items.empty()) return out;
    void* p = block::make<value>(items.size());
    for (value& v : items)
        new (block::data<value>(p) + static_cast<block*>(p)->size++) value(std::move(v));
    block::held(out) = p;
    return out;
}

// Members may come in any order, and a later duplicate replaces the earlier value: b=1, a=2, b=3
// gives a=2, b=3.
value make_object(std::vector<member> members) {
    value out;
    out.k = value::kind::object;
    for (member& m : members) set(out, m.key, std::move(m.val));
    return out;
}

// Anything but an object has no members and so gives null.
const value* find(const value& object, std::string_view key) {
    std::span<const member> m = object.members();
    auto it = lower_bound_key(m, key);
    if (it == m.end() || it->key != key) return nullptr;
    return &it->val;
}

// The value must already be of the object kind.
void set(value& object, std::string_view key, value v) {
    std::span<const member> m = object.members();
    auto at = std::size_t(lower_bound_key(m, key) - m.begin());
    if (at < m.size() && m[at].key == key) {
        const_cast<member&>(m[at]).val = std::move(v);
        return;
    }
    void*& p = block::held(object);
    // The block may be a different one afterwards, so the span taken above must not be used past
    // this point.
    p = block::room<member>(p, 1);
    member* items = block::data<member>(p);
    std::size_t& size = static_cast<block*>(p)->size;
    // An empty member is constructed at the end first, because the shift assigns to its targets.
    // Adding b to a, c finds position 1: c moves from 1 to 2, then b is assigned at 1.
    new (items + size) member{};
    ++size;
    std::move_backward(items + at, items + size - 1, items + size);
    items[at] = member{std::string(key), std::move(v)};
}

bool is_one(const value& v) {
    switch (v.k) {
    case value::kind::boolean:
        return v.b;
    case value::kind::integer:
        return !block::of(v) && v.i == 1; // "1" is always held as a number
    case value::kind::real:
        return v.r == 1.0;
    default:
        return false;
    }
}

// Digits held as text can still fit: "007" gives 7, while "9223372036854775808" returns false.
bool to_int64(const value& v, std::int64_t& out) {
    if (v.k != value::kind::integer) return false;
    if (!block::of(v)) {
        out = v.i;
        return true;
    }
    std::string text = v.integer_text();
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// An integer beyond 2^53 may be rounded, as 9007199254740993 becomes 9007199254740992, and one too
// large for a double becomes infinity; both still return true.
bool to_double(const value& v, double& out) {
    if (v.k == value::kind::real) {
        out = v.r;
        return true;
    }
    if (v.k != value::kind::integer) return false;
    std::string text = v.integer_text();
    out = std::strtod(text.c_str(), nullptr);
    return true;
}

} // namespace json
