// The mistakes people make most in JSON by hand, each told by the tokens around the place
// where the parser stopped: a comma too many or too few, a comment, single quotes, a key
// without quotes, a Windows path's backslashes, and a text cut short.
#include "explain.hpp"

#include "json.hpp"

#include <algorithm>
#include <vector>

namespace json {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '-' || c == '+' || c == '.';
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The token the parser stopped in, and what came before it.
struct place {
    std::size_t start = 0;  // where the token starts
    bool in_string = false; // the token is a string (or what was read of one)
    char before = 0;        // the token before: one of "{[,:", 'k' a key, 'v' a value, 0 none
    char container = 0;     // '{' or '[': the innermost one open, 0 at the top level
};

// Reads the text's tokens up to the one holding byte `at`. The text before it was valid JSON
// to the parser, so a loose reading of the tokens is enough.
place find(std::string_view text, std::size_t at) {
    place p;
    std::vector<char> open;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (blank(c)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1; // one past the token
        if (c == '"') {
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            ++end;
        } else if (word_char(c)) {
            while (end < text.size() && word_char(text[end])) ++end;
        }
        if (end > at) {
            p.start = i;
            p.in_string = c == '"';
            p.container = open.empty() ? 0 : open.back();
            return p;
        }
        if (c == '{' || c == '[') {
            open.push_back(c);
            p.before = c;
        } else if (c == '}' || c == ']') {
            if (!open.empty()) open.pop_back();
            p.before = 'v';
        } else if (c == ',' || c == ':') {
            p.before = c;
        } else if (c == '"' && !open.empty() && open.back() == '{' &&
                   (p.before == '{' || p.before == ',')) {
            p.before = 'k';
        } else {
            p.before = 'v';
        }
        i = end;
    }
    p.start = text.size();
    return p;
}

// One character's UTF-8 sequence from byte `i`: where it ends, or where it goes wrong.
struct step {
    std::size_t end;
    bool ok;
};

step utf8_step(std::string_view text, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (lead < 0x80)
        n = 1;
    else if (lead >= 0xC2 && lead < 0xE0)
        n = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
        n = 3;
    else if (lead >= 0xF0 && lead < 0xF5)
        n = 4;
    if (n == 0) return {i, false};
    // The second byte's range is narrower after some leads: no overlong forms, no
    // surrogates, nothing past U+10FFFF.
    unsigned char lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= text.size()) return {i + k, false};
        const unsigned char b = static_cast<unsigned char>(text[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {i + k, false};
    }
    return {i + n, true};
}

bool known_escape(std::string_view text, std::size_t i, std::size_t& end) {
    const char e = i + 1 < text.size() ? text[i + 1] : 0;
    end = i + 2;
    if (e == 0 || std::string_view("\"\\/bfnrtu").find(e) == std::string_view::npos) return false;
    if (e != 'u') return true;
    for (end = i + 2; end < i + 6; ++end)
        if (end >= text.size() || !hex_digit(text[end])) return false;
    return true;
}

// What is wrong in the string that starts at `start`, where the parser stopped at `at`: a
// backslash that starts no escape JSON knows, most often a Windows path's, or bytes that are
// not UTF-8; nothing where the string itself is right.
explained in_string(std::string_view text, std::size_t start, std::size_t at) {
    for (std::size_t i = start + 1; i <= at && i < text.size();) {
        if (text[i] == '\\') {
            std::size_t end;
            if (!known_escape(text, i, end) && at <= std::max(end, i + 1))
                return {"文字列の中の \\ の使い方が正しくありません",
                        "JSONでは \\ はエスケープの始まりです。パスの区切りには / か \\\\ を使っ"
                        "てください"};
            i = end;
            continue;
        }
        const step s = utf8_step(text, i);
        if (!s.ok) return {s.end == at ? "UTF-8として正しくない文字があります" : "", ""};
        if (at < s.end) break;
        i = s.end;
    }
    return {};
}

} // namespace

explained explain_syntax(std::string_view text, std::size_t at) {
    const explained generic{"JSONの書き方が正しくありません", ""};
    if (at >= text.size()) return {"JSONが途中で終わっています", ""};
    place p = find(text, at);
    // A whole string stopped at its closing quote is a token in the wrong place, not a fault in
    // the string.
    if (p.in_string) {
        explained e = in_string(text, p.start, at);
        if (!e.problem.empty() || text[at] != '"') return e.problem.empty() ? generic : e;
    }
    if (p.start >= text.size()) return generic; // stopped in the blanks at the end
    const char c = text[p.start];
    const char next = p.start + 1 < text.size() ? text[p.start + 1] : 0;
    if (c == '/' && (next == '/' || next == '*')) return {"JSONにはコメントを書けません", ""};
    if (c == '\'') return {"文字列が ' で囲まれています", "JSONでは \" で囲んでください"};
    if ((c == '}' || c == ']') && p.before == ',')
        return {"最後の項目の後ろに余分なカンマがあります", ""};
    bool starts_value = c == '"' || c == '{' || c == '[' || word_char(c);
    if (p.container != 0 && p.before == 'v' && starts_value)
        return {"項目の間のカンマが抜けています", ""};
    if (p.container == '{' && (p.before == '{' || p.before == ',') && word_char(c))
        return {"項目名が \" で囲まれていません", ""};
    return generic;
}

} // namespace json
