// The writer of JSON values: the layout rules, the escapes and the number forms.
#include "digits.hpp"
#include "json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

// Writes v in decimal at p and returns the end: two digits a step, straight into place.
char* put_int(char* p, std::int64_t v) {
    std::uint64_t u = std::uint64_t(v);
    if (v < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    static constexpr auto powers = [] {
        std::array<std::uint64_t, 20> t{};
        t[0] = 1;
        for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
        return t;
    }();
    // The digit count from the bit count (1233 / 4096 is just above log10 2), then corrected;
    // u | 1 counts 0 as one digit and differs from u at no power of ten above 1.
    const std::uint64_t odd = u | 1;
    const auto guess = std::size_t(std::bit_width(odd) * 1233) >> 12;
    const std::size_t n = guess + 1 - (odd < powers[guess]);
    char* q = p + n;
    for (; u >= (std::uint64_t(1) << 32); u /= 100) {
        q -= 2;
        std::memcpy(q, &digit_pairs[2 * (u % 100)], 2);
    }
    // The rest in 32-bit arithmetic, which is cheaper.
    auto w = std::uint32_t(u);
    for (; w >= 100; w /= 100) {
        q -= 2;
        std::memcpy(q, &digit_pairs[2 * (w % 100)], 2);
    }
    u = w;
    if (u >= 10)
        std::memcpy(q - 2, &digit_pairs[2 * u], 2);
    else
        q[-1] = char('0' + u);
    return p + n;
}

char* put_real(char* p, double v) {
    // Safe integers, positions and most tempos among them, print as their integer digits and
    // ".0": no shorter digit string reads back as the same double (and the layout below would
    // give the same text).
    if (safe_integer(v) && !(v == 0 && std::signbit(v))) {
        p = put_int(p, std::int64_t(v));
        std::memcpy(p, ".0", 2);
        return p + 2;
    }
    // The shortest round-trip digits come from to_chars; only the layout is ours: positional
    // with at least one digit after the point for exponents -4..15, otherwise d.ddde+XX.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e_at = sci.find('e');
    int exp = 0;
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exp);
    if (exp < -4 || exp > 15) {
        std::memcpy(p, sci.data(), sci.size());
        return p + sci.size();
    }
    std::string_view mant = sci.substr(0, e_at);
    if (!mant.empty() && mant[0] == '-') {
        *p++ = '-';
        mant.remove_prefix(1);
    }
    std::array<char, 24> digits{};
    std::size_t nd = 0;
    for (char ch : mant)
        if (ch != '.') digits[nd++] = ch;
    auto put = [&](const char* s, std::size_t n) {
        std::memcpy(p, s, n);
        p += n;
    };
    auto zeros = [&](std::size_t n) {
        std::memset(p, '0', n);
        p += n;
    };
    if (exp < 0) {
        put("0.", 2);
        zeros(static_cast<std::size_t>(-exp - 1));
        put(digits.data(), nd);
        return p;
    }
    std::size_t whole = static_cast<std::size_t>(exp) + 1;
    if (nd <= whole) {
        put(digits.data(), nd);
        zeros(whole - nd);
        put(".0", 2);
    } else {
        put(digits.data(), whole);
        *p++ = '.';
        put(digits.data() + whole, nd - whole);
    }
    return p;
}

std::string format_real(double v) {
    char buf[32];
    return std::string(buf, put_real(buf, v));
}

void write_value(text::sink& out, const value& v, int indent) {
    switch (v.k) {
    case value::kind::null:
        out.append("null");
        break;
    case value::kind::boolean:
        out.append(v.b ? "true" : "false");
        break;
    case value::kind::integer:
        if (v.text_held())
            out.append(v.integer_text());
        else
            out.commit(put_int(out.room(24), v.i));
        break;
    case value::kind::real:
        out.commit(put_real(out.room(32), v.r));
        break;
    case value::kind::string:
        text::json_string(out, v.str());
        break;
    case value::kind::array:
        write_list(out, v.items(), indent, '[', ']',
                   [&](const value& item) { write_value(out, item, indent + 2); });
        break;
    case value::kind::object:
        write_list(out, v.members(), indent, '{', '}', [&](const member& m) {
            text::json_string(out, m.key);
            out.append(": ");
            write_value(out, m.val, indent + 2);
        });
        break;
    }
}

std::string value_text(const value& v, std::string_view newline) {
    std::string text;
    text::sink out([&](std::string_view piece) { text.append(piece); }, newline);
    write_value(out, v, 0);
    out.flush();
    return text;
}

} // namespace json
