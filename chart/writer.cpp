#include "chart.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace chart {

namespace {

constexpr std::size_t flush_size = 1 << 20;

void indent_to(std::string& out, int n) {
    out.append(static_cast<std::size_t>(n), ' ');
}

constexpr auto digit_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[std::size_t(2 * i)] = char('0' + i / 10);
        t[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// Writes v in decimal at p and returns the end: two digits a step, straight into place.
char* put_digits(char* p, std::int64_t v) {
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

void put_int64(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, put_digits(buf, v));
}

// Writes v at p and returns the end; 32 bytes are always enough.
char* put_real(char* p, double v) {
    // Whole numbers below 2^53, positions and most tempos among them, print as their integer
    // digits and ".0": no shorter digit string reads back as the same double.
    if (v > -0x1p53 && v < 0x1p53 && v == double(std::int64_t(v)) && !(v == 0 && std::signbit(v))) {
        p = put_digits(p, std::int64_t(v));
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

void put_real(std::string& out, double v) {
    char buf[32];
    out.append(buf, put_real(buf, v));
}

void maybe_flush(sink& out) {
    if (out.buf.size() >= flush_size) out.flush();
}

void open_line(sink& out, int indent) {
    out.buf.append(out.newline);
    indent_to(out.buf, indent);
}

void write_key(sink& out, std::string_view key, int indent) {
    open_line(out, indent);
    write_string(out.buf, key);
    out.buf.append(": ");
}

// Writes the elements of a list as lines indented two deeper, each by write_one.
template <class List, class Fn>
void write_list(sink& out, const List& list, int indent, char open, char close, Fn write_one) {
    if (list.empty()) {
        out.buf.push_back(open);
        out.buf.push_back(close);
        return;
    }
    out.buf.push_back(open);
    bool first = true;
    for (const auto& item : list) {
        if (!first) out.buf.push_back(',');
        first = false;
        open_line(out, indent + 2);
        write_one(item);
        maybe_flush(out);
    }
    open_line(out, indent);
    out.buf.push_back(close);
}

// A fixed piece of note text, padded so that it is copied in whole blocks of known size.
struct piece {
    static constexpr std::size_t block = 32;
    std::string text;
    std::size_t size;
    explicit piece(std::string s) : size(s.size()) {
        s.resize((s.size() + block - 1) / block * block);
        text = std::move(s);
    }
    // Copies the piece to p, which has room for its padded size, and returns the end.
    char* put(char* p) const {
        for (std::size_t k = 0; k < size; k += block) std::memcpy(p + k, text.data() + k, block);
        return p + size;
    }
};

// A list of notes, the bulk of a chart: each note is put together from pieces made once per
// list, straight into the buffer, instead of line by line.
void write_notes(sink& out, const std::vector<note>& notes, int indent) {
    if (notes.empty()) {
        out.buf.append("[]");
        return;
    }
    auto line = [&](int n) { return std::string(out.newline) + std::string(std::size_t(n), ' '); };
    const std::string item = line(indent + 2), field = line(indent + 4);
    const std::string c = "{" + field + "\"c\": ";
    const std::string l_x = field + "\"l\": 0," + field + "\"x\": ";
    const piece first("[" + item + c), next(item + "}," + item + c);
    const piece c_true("true," + l_x), c_false("false," + l_x);
    const piece y("," + field + "\"y\": ");
    const std::size_t most = next.text.size() + c_false.text.size() + 24 + y.text.size() + 32;

    std::string& b = out.buf;
    std::size_t len = b.size();
    b.resize(std::max(len + most, flush_size + most));
    char* p = b.data() + len;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const note& n = notes[i];
        p = (i == 0 ? first : next).put(p);
        p = (n.c ? c_true : c_false).put(p);
        p = put_digits(p, n.x);
        p = y.put(p);
        p = put_real(p, n.y);
        len = std::size_t(p - b.data());
        if (len >= flush_size) {
            // Handed on in place: the buffer keeps its size, so it is not filled again. A
            // failure leaves it holding the text that was not handed on, as flush does.
            try {
                if (out.emit) out.emit(std::string_view(b.data(), len));
            } catch (...) {
                b.resize(len);
                throw;
            }
            p = b.data();
        }
    }
    b.resize(std::size_t(p - b.data()));
    b.append(item);
    b.push_back('}');
    open_line(out, indent);
    b.push_back(']');
}

} // namespace

void sink::flush() {
    if (!buf.empty() && emit) emit(buf);
    buf.clear();
}

std::string format_real(double v) {
    std::string out;
    put_real(out, v);
    return out;
}

void write_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0; // start of the pending run of characters written as themselves
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (ch) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append("\\u00");
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 15]);
        }
    }
    out.append(s.substr(run));
    out.push_back('"');
}

void write_value(sink& out, const value& v, int indent) {
    switch (v.k) {
    case value::kind::null:
        out.buf.append("null");
        break;
    case value::kind::boolean:
        out.buf.append(v.b ? "true" : "false");
        break;
    case value::kind::integer:
        out.buf.append(v.text);
        break;
    case value::kind::real:
        put_real(out.buf, v.r);
        break;
    case value::kind::string:
        write_string(out.buf, v.text);
        break;
    case value::kind::array:
        write_list(out, v.items, indent, '[', ']',
                   [&](const value& item) { write_value(out, item, indent + 2); });
        break;
    case value::kind::object:
        write_list(out, v.members, indent, '{', '}', [&](const member& m) {
            write_string(out.buf, m.key);
            out.buf.append(": ");
            write_value(out, m.val, indent + 2);
        });
        break;
    }
}

void write_document(sink& out, const document& doc) {
    out.buf.push_back('{');
    write_key(out, "bpm_events", 2);
    write_list(out, doc.bpm_events, 2, '[', ']', [&](const bpm_event& e) {
        out.buf.push_back('{');
        write_key(out, "bpm", 6);
        put_real(out.buf, e.bpm);
        out.buf.push_back(',');
        write_key(out, "y", 6);
        put_int64(out.buf, e.y);
        open_line(out, 4);
        out.buf.push_back('}');
    });
    out.buf.push_back(',');
    write_key(out, "info", 2);
    write_value(out, doc.info, 2);
    out.buf.push_back(',');
    write_key(out, "lines", 2);
    write_list(out, doc.lines, 2, '[', ']', [&](double y) {
        out.buf.push_back('{');
        write_key(out, "y", 6);
        put_real(out.buf, y);
        open_line(out, 4);
        out.buf.push_back('}');
    });
    out.buf.push_back(',');
    write_key(out, "sound_channels", 2);
    write_list(out, doc.sound_channels, 2, '[', ']', [&](const sound_channel& ch) {
        out.buf.push_back('{');
        write_key(out, "name", 6);
        write_value(out, ch.name, 6);
        out.buf.push_back(',');
        write_key(out, "notes", 6);
        write_notes(out, ch.notes, 6);
        open_line(out, 4);
        out.buf.push_back('}');
    });
    out.buf.push_back(',');
    write_key(out, "version", 2);
    write_string(out.buf, doc.version);
    open_line(out, 0);
    out.buf.push_back('}');
    out.flush();
}

std::string value_text(const value& v, std::string_view newline) {
    std::string text;
    sink out{newline, [&](std::string_view piece) { text.append(piece); }, {}};
    write_value(out, v, 0);
    out.flush();
    return text;
}

std::string document_text(const document& doc, std::string_view newline) {
    std::string text;
    sink out{newline, [&](std::string_view piece) { text.append(piece); }, {}};
    write_document(out, doc);
    return text;
}

} // namespace chart
