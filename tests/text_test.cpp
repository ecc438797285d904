// The escapes of each place a text goes, byte for byte, and the sink's pieces.
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class Fn> std::string written(Fn write) {
    std::string out;
    text::sink to([&](std::string_view piece) { out.append(piece); });
    write(to);
    to.flush();
    return out;
}

struct escape_case {
    std::string in;
    const char* json;   // a JSON string in a file
    const char* script; // a JSON string inside a script element
    std::string html;
};

TEST(TextEscapes, EachTarget) {
    const escape_case cases[] = {
        {"plain", R"("plain")", R"("plain")", "plain"},
        {"", R"("")", R"("")", ""},
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")", "a&quot;b\\c"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {std::string("\0\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")",
         R"("\u0000\u0001\u001f\u000b")", std::string("\0\x01\x1f\x0b", 4)},
        {"\x1a\x1b", R"("\u001a\u001b")", R"("\u001a\u001b")", "\x1a\x1b"},
        {"a/b\x7f", "\"a/b\x7f\"", R"("a/b\u007f")", "a/b\x7f"},
        {"</script><b a='1'>&", R"("</script><b a='1'>&")",
         R"("\u003c/script\u003e\u003cb a='1'\u003e\u0026")",
         "&lt;/script&gt;&lt;b a=&#39;1&#39;&gt;&amp;"},
        // The line separators end a line in older scripts; the bytes around them stay.
        {"a\u2028b\u2029c\xE2\x80", "\"a\u2028b\u2029c\xE2\x80\"", "\"a\\u2028b\\u2029c\xE2\x80\"",
         "a\u2028b\u2029c\xE2\x80"},
        {"曲名 é 🎵", "\"曲名 é 🎵\"", "\"曲名 é 🎵\"", "曲名 é 🎵"},
    };
    for (const escape_case& c : cases) {
        EXPECT_EQ(written([&](text::sink& s) { text::json_string(s, c.in); }), c.json) << c.json;
        EXPECT_EQ(written([&](text::sink& s) { text::script_string(s, c.in); }), c.script)
            << c.script;
        EXPECT_EQ(written([&](text::sink& s) { text::html(s, c.in); }), c.html) << c.html;
    }
}

TEST(TextSink, HandsOnLargePiecesOnly) {
    std::vector<std::size_t> pieces;
    text::sink out([&](std::string_view p) { pieces.push_back(p.size()); }, "\r\n");
    out.append("ab");
    out.line(3);
    out.flush_at(8);
    EXPECT_TRUE(pieces.empty());
    out.append('c');
    out.flush_at(8);
    EXPECT_EQ(pieces, std::vector<std::size_t>{8}); // "ab\r\n   c"
    out.flush();
    EXPECT_EQ(pieces.size(), 1u);
}

} // namespace
