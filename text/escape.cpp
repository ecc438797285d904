// The escapes of each place a text goes. A chart's strings, a page's names and titles come
// from any file, so every byte is either kept or escaped, none is dropped.
#include "text.hpp"

namespace text {

namespace {

// The escape of a byte inside a JSON string, or an empty view where it stands as itself.
// Inside a script element, the bytes that could end the element or the script are escaped too.
std::string_view json_escape(unsigned char ch, bool in_script, char (&buf)[6]) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (ch) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        if (ch >= 0x20 && !(in_script && (ch == '<' || ch == '>' || ch == '&' || ch == 0x7F)))
            return {};
        buf[0] = '\\', buf[1] = 'u', buf[2] = '0', buf[3] = '0';
        buf[4] = hex[ch >> 4], buf[5] = hex[ch & 15];
        return {buf, 6};
    }
}

void quoted(sink& out, std::string_view s, bool in_script) {
    out.append('"');
    std::size_t run = 0; // start of the pending run of bytes written as themselves
    char buf[6];
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto ch = static_cast<unsigned char>(s[i]);
        std::string_view e;
        std::size_t width = 1;
        if (in_script && ch == 0xE2 && i + 2 < s.size() && s[i + 1] == '\x80' &&
            (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            e = s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            width = 3;
        } else {
            e = json_escape(ch, in_script, buf);
            if (e.empty()) continue;
        }
        out.append(s.substr(run, i - run));
        out.append(e);
        i += width - 1;
        run = i + 1;
    }
    out.append(s.substr(run));
    out.append('"');
}

} // namespace

void json_string(sink& out, std::string_view s) {
    quoted(out, s, false);
}

void script_string(sink& out, std::string_view s) {
    quoted(out, s, true);
}

void html(sink& out, std::string_view s) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::string_view e;
        switch (s[i]) {
        case '&':
            e = "&amp;";
            break;
        case '<':
            e = "&lt;";
            break;
        case '>':
            e = "&gt;";
            break;
        case '"':
            e = "&quot;";
            break;
        case '\'':
            e = "&#39;";
            break;
        default:
            continue;
        }
        out.append(s.substr(run, i - run));
        out.append(e);
        run = i + 1;
    }
    out.append(s.substr(run));
}

} // namespace text
