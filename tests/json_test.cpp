// JSON values: the reader, the writer's layout and number forms; exact texts, character for
// character.
#include "expected.hpp"
#include "sys/sys.hpp"
#include "json/digits.hpp"
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

using json::value;

// Runs JSON texts through the reader and compares what comes out: the decoded value, the text the
// writer makes of it, or the message of the failure. The three small helpers carry this, with
// rewrite and read_failure both built on read, so the name job.json appears in the messages. The
// number formatters are also called directly, without a JSON text around them. Most tests walk a
// table of inputs and expected texts, and stream the input so that a failing row can be told
// apart.
value read(std::string_view text) {
    return json::read_json(text, "job.json");
}

// The text the writer makes of a JSON text.
std::string rewrite(std::string_view text) {
    // Reader and writer are both at work here, so a wrong result may come from either; the tests
    // of format_real and put_int cover the number output alone.
    return json::value_text(read(text));
}

// The description of the failure that reading this text raises.
std::string read_failure(std::string_view text) {
    // The value read is dropped. A text that is accepted gives "(no failure)", which then shows up
    // in the comparison.
    return expected::failure_of([&] { read(text); });
}

// --- reals ---

struct real_case {
    double v;
    // The exact output, which is also streamed as the label of a failing case.
    const char* text;
};

// The rule is Python's float repr: the shortest digits that read back the same, positional
// for decimal exponents -4..15.
TEST(JsonReal, ShortestFormAndLayout) {
    // The layout changes at both ends of the positional range: 0.0001 is positional and 1e-05 is
    // not, 9999999999999998.0 is positional and 1e16 is not. A whole number keeps ".0", so that it
    // reads back as a real. 1152921504606846976 is 2^60, for which 16 digits are enough to get the
    // same double back.
    const real_case cases[] = {
        {120.0, "120.0"},
        {154.999, "154.999"},
        {67.5, "67.5"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00015000000000000001, "0.00015000000000000001"},
        {1e-05, "1e-05"},
        {-1.5e-07, "-1.5e-07"},
        {1e15, "1000000000000000.0"},
        {999999999999999.9, "999999999999999.9"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {123456789012345.6, "123456789012345.6"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {1e300, "1e+300"},
        {1e-300, "1e-300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {150.0, "150.0"},
        {480.0, "480.0"},
        {-1.0, "-1.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {-9007199254740991.0, "-9007199254740991.0"},
        {4503599627370497.0, "4503599627370497.0"},
        {9.999999999999999e-05, "9.999999999999999e-05"},
        {1152921504606846976.0, "1.152921504606847e+18"},
    };
    for (const real_case& c : cases) EXPECT_EQ(json::format_real(c.v), c.text) << c.text;
}

// Safe means whole and at most 2^53 - 1 in size. 2^53 itself is out because 2^53 + 1 rounds to the
// same double, so the value no longer tells which integer was meant. Negative zero is in; infinity
// and NaN are not.
TEST(JsonReal, SafeIntegers) {
    for (double v :
         {0.0, -0.0, 1.0, -1.0, 9007199254740991.0, -9007199254740991.0, 4503599627370497.0})
        EXPECT_TRUE(json::safe_integer(v)) << v;
    for (double v :
         {0.5, -1e-300, 9007199254740992.0, -9007199254740992.0, 1e300,
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(json::safe_integer(v)) << v;
}

TEST(JsonReal, ReadsBackTheSameDouble) {
    // Every finite double, whatever path formats it, reads back bit for bit.
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    // The seed is fixed, so a failure comes back on the next run with the same values.
    for (int i = 0; i < 200'000; ++i) {
        // These three shifts are a xorshift step. It never reaches zero from a nonzero state, so
        // the sequence cannot get stuck.
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        // Half of the cases are whole numbers, which have a layout of their own.
        double v = std::bit_cast<double>(bits);
        // The remainder by 1e17 brings huge values down to where whole numbers lie on both sides
        // of 1e16, the point at which the layout changes.
        if (i % 2) v = std::trunc(std::fmod(v, 1e17));
        // This must come after the fmod, which turns an infinity into a NaN.
        if (!std::isfinite(v)) continue;
        std::string text = json::format_real(v);
        // The bits are compared and not the doubles, because -0.0 == 0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
                  std::bit_cast<std::uint64_t>(v))
            << text;
        bool positional = text.find('e') == std::string::npos;
        double a = std::fabs(v);
        // Checks the layout in both directions: an exponent inside the range is as wrong as a
        // positional text outside it. Zero needs its own term, being below 1e-4.
        EXPECT_EQ(positional, a == 0 || (a >= 1e-4 && a < 1e16)) << text;
        // Without the point the text would read back as an integer, a different kind of value.
        if (positional) {
            EXPECT_NE(text.find('.'), std::string::npos) << text;
        }
    }
}

// --- integers ---

// put_int and the writer's inline forms give the same text: every digit count around the
// inline forms' cuts (1, 2, 3 and 4 digits, then put_int from 10000), around put_int's change
// to 32-bit arithmetic, negatives and both ends of int64. Each writes after a byte that must
// stay, into room filled with 'z', and only the text up to the end it returns counts.
TEST(JsonIntegers, PutIntAndItsInlineForm) {
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // 4294967295 is the largest value that fits 32 unsigned bits, and the next row is the first
    // that does not. The smallest int64 matters because its positive counterpart does not exist in
    // int64, so plainly negating it would overflow.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {9, "9"},
        {10, "10"},
        {11, "11"},
        {64, "64"},
        {99, "99"},
        {100, "100"},
        {101, "101"},
        {480, "480"},
        {909, "909"},
        {999, "999"},
        {1000, "1000"},
        {1001, "1001"},
        {9009, "9009"},
        {9999, "9999"},
        {10000, "10000"},
        {10001, "10001"},
        {4294967295, "4294967295"},
        {4294967296, "4294967296"},
        {-1, "-1"},
        {-9, "-9"},
        {-10, "-10"},
        {-99, "-99"},
        {-100, "-100"},
        {-9999, "-9999"},
        {-10000, "-10000"},
        {max, "9223372036854775807"},
        {min + 1, "-9223372036854775807"},
        {min, "-9223372036854775808"},
    };
    for (const auto& [v, text] : cases) {
        // The three functions have the same type, which is what lets them stand in one list.
        for (auto put : {json::put_int, json::put_int_inline, json::put_int_mixed}) {
            // The longest text, that of the smallest int64, has 20 characters and leaves room to
            // spare after the leading byte.
            char room[32];
            // The filler makes a wrong end pointer visible: an end too far along would bring a z
            // into the compared text.
            std::memset(room, 'z', sizeof room);
            room[0] = '[';
            // The functions write no terminator; the returned pointer, one past the last
            // character, is the sole mark of the length.
            const char* const end = put(room + 1, v);
            const char* const name = put == json::put_int          ? "put_int"
                                     : put == json::put_int_inline ? "put_int_inline"
                                                                   : "put_int_mixed";
            EXPECT_EQ(room[0], '[') << text << " " << name;
            // For 480 the end is room + 4, which gives a view of 3 characters.
            EXPECT_EQ(std::string_view(room + 1, std::size_t(end - room - 1)), text)
                << text << " " << name;
        }
    }
}

// --- layout ---

TEST(JsonLayout, NestedValuesAndEmpties) {
    // The input has its keys out of order at both object levels. The writer sorts them, indents by
    // two spaces for each level and keeps empty arrays and objects on one line.
    EXPECT_EQ(rewrite(R"({"b": [1, {}, [], {"z": null, "a": [true, false]}], "a": {}, "c": []})"),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {},\n"
              "    [],\n"
              "    {\n"
              "      \"a\": [\n"
              "        true,\n"
              "        false\n"
              "      ],\n"
              "      \"z\": null\n"
              "    }\n"
              "  ],\n"
              "  \"c\": []\n"
              "}");
    // At the top level, too, empties stay on one line, and no newline follows the value.
    EXPECT_EQ(rewrite("{}"), "{}");
    EXPECT_EQ(rewrite("[]"), "[]");
    EXPECT_EQ(rewrite("\"x\""), "\"x\"");
}

// "｡" starts with the byte EF in UTF-8 and "🎵" with F0, so comparing bytes puts them in code-point
// order. In UTF-16 the second starts with the surrogate D83C, which is below FF61, and the two
// would change places.
TEST(JsonLayout, KeysSortedByCodePoint) {
    // Upper case before lower case, "a" before "aa", and code points past U+FFFF after U+FF61
    // ("｡"): UTF-8 byte order is code-point order, UTF-16 order would differ.
    EXPECT_EQ(rewrite(R"({"é": 1, "b": 2, "aa": 3, "a": 4, "B": 5, "🎵": 6, "｡": 7, "_": 8})"),
              "{\n"
              "  \"B\": 5,\n"
              "  \"_\": 8,\n"
              "  \"a\": 4,\n"
              "  \"aa\": 3,\n"
              "  \"b\": 2,\n"
              "  \"é\": 1,\n"
              "  \"｡\": 7,\n"
              "  \"🎵\": 6\n"
              "}");
}

// The given newline replaces each line break of the layout, while the indentation stays the same.
TEST(JsonLayout, NewlineOfTheHost) {
    EXPECT_EQ(json::value_text(read(R"({"a": [1]})"), "\r\n"),
              "{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}");
}

// --- numbers from a job keep their kind and content ---

TEST(JsonNumbers, KeepKindAndContent) {
    // Integers come back digit for digit, whatever their size, and "-0" keeps its sign. Reals are
    // parsed and formatted anew, so 0.50 becomes 0.5 and 1e2 becomes 100.0. A real too small for a
    // double, such as 1e-400, becomes 0.0 without a failure, whereas one too large is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"-0", "-0"},
        {"0", "0"},
        {"7", "7"},
        {"0.50", "0.5"},
        {"1e2", "100.0"},
        {"1E2", "100.0"},
        {"1.0", "1.0"},
        {"-0.0", "-0.0"},
        {"2.5e-3", "0.0025"},
        {"1e16", "1e+16"},
        {"1e-400", "0.0"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rewrite(in), out) << in;

    value big = read("123456789012345678901234567890");
    // The spelling decides the kind and not the value: digits alone make an integer of any length,
    // while a point or an exponent makes a real, even for 1e2.
    EXPECT_EQ(big.k, value::kind::integer);
    EXPECT_EQ(read("1.0").k, value::kind::real);
    EXPECT_EQ(read("1e2").k, value::kind::real);
}

TEST(JsonNumbers, IntegerLongerThanADouble) {
    // Past 309 digits no double holds the value; the text is kept all the same.
    std::string digits = "9" + std::string(400, '7');
    EXPECT_EQ(rewrite("[" + digits + ", -" + digits + ", 1.5]"),
              "[\n  " + digits + ",\n  -" + digits + ",\n  1.5\n]");
    // The largest double is about 1.8e308, a number of 309 digits. So 308 nines are still within
    // its range and 309 nines are beyond it, and the text must survive on both sides of that
    // limit.
    for (std::size_t n : {299, 300, 301, 308, 309, 310}) {
        std::string nines(n, '9');
        EXPECT_EQ(rewrite("[" + nines + ", -" + nines + "]"),
                  "[\n  " + nines + ",\n  -" + nines + "\n]")
            << n;
    }
}

// Each number's text is its own: "-0" and long integers among strings, keys and other numbers
// that look like them, at the end of the text or before any byte that may follow a number.
TEST(JsonNumbers, EachKeepsItsOwnText) {
    const std::string lng(400, '7');
    // The rows place look-alikes next to real numbers: "-0" as a key, inside a string and after an
    // escaped quote, and the long digits inside strings. If a number were matched to the wrong
    // piece of the source, its text would come out changed. -0e0 has an exponent, so it is a real
    // and becomes -0.0.
    const std::pair<std::string, std::string> cases[] = {
        {"-0", "-0"},
        {"-0 \n", "-0"},
        {lng, lng},
        {"-" + lng + "\t", "-" + lng},
        {"12345678901234567890123", "12345678901234567890123"},
        {"[0,-0,0.0,-0.0,-0e0,-0]", "[\n  0,\n  -0,\n  0.0,\n  -0.0,\n  -0.0,\n  -0\n]"},
        {R"({"-0": 0, "a": "-0 [-0] )" + lng + R"(", "b": -0})",
         "{\n  \"-0\": 0,\n  \"a\": \"-0 [-0] " + lng + "\",\n  \"b\": -0\n}"},
        {"[\"\\\"-0\", -0, \"" + lng + "\\\"\", " + lng + ", 1e5, -0]",
         "[\n  \"\\\"-0\",\n  -0,\n  \"" + lng + "\\\"\",\n  " + lng + ",\n  100000.0,\n  -0\n]"},
        {"{\"x\":-0}", "{\n  \"x\": -0\n}"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rewrite(in), out) << in;
}

TEST(JsonNumbers, ToInt64) {
    // One variable serves the successful calls in turn; what it holds after a refused conversion
    // is not tested.
    std::int64_t out = 0;
    EXPECT_TRUE(json::to_int64(read("-9223372036854775808"), out));
    EXPECT_EQ(out, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(json::to_int64(read("9223372036854775807"), out));
    EXPECT_EQ(out, std::numeric_limits<std::int64_t>::max());
    // One above the largest int64 is refused and not wrapped or clamped. 7.0 is refused for its
    // kind although its value is whole, and so is the string "7".
    EXPECT_FALSE(json::to_int64(read("9223372036854775808"), out));
    EXPECT_FALSE(json::to_int64(read("7.0"), out));
    EXPECT_FALSE(json::to_int64(read("\"7\""), out));
}

// Spelling does not matter here: 0.1e1 counts because its value is 1, and true counts as well. The
// string "1" and the array [1] do not, and 10e-2 is 0.1.
TEST(JsonNumbers, IsOne) {
    for (const char* one : {"1", "1.0", "true", "1e0", "0.1e1"})
        EXPECT_TRUE(json::is_one(read(one))) << one;
    for (const char* other :
         {"0", "false", "2", "\"1\"", "null", "[1]", "-1", "1.0000001", "10e-2"})
        EXPECT_FALSE(json::is_one(read(other))) << other;
}

// --- reading ---

TEST(JsonRead, DuplicateKeysLastWins) {
    // Without a list of keys that may stand once, a repeat is no failure. "a" ends as 4, the last
    // of its three values, and inside "c" the array replaces the number, so the kinds need not
    // match.
    EXPECT_EQ(rewrite(R"({"a": 1, "b": 2, "a": 3, "c": {"x": 1, "x": [2]}, "a": 4})"),
              "{\n  \"a\": 4,\n  \"b\": 2,\n  \"c\": {\n    \"x\": [\n      2\n    ]\n  }\n}");
}

// Keys that may stand once: the listed ones of the top level, and all of "info"'s.
TEST(JsonRead, KeysWrittenTwiceWhereTheyMayStandOnce) {
    // Being static, the two lists can be used in the lambda without a capture.
    static constexpr std::string_view top[] = {"midi_file", "info"};
    static constexpr std::string_view inside[] = {"info"};
    auto said = [](std::string_view text) {
        return expected::failure_of([&] { json::read_json(text, "job.json", {top, inside}); });
    };
    const std::string ok = "(no failure)";
    // The rule is tied to places: it does not apply to objects in a top-level array, to an "info"
    // below another key, or to objects inside an "info" that is an array. The position is the
    // opening quote of the second occurrence, counted in characters: in the "title" row 曲 takes
    // three bytes but one column, which gives 25.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"midi_file": "a", "//": 1, "//": 2, "x": {"y": 1, "y": 2}})", ok},
        {R"({"info": {"a": [{"b": 1, "b": 2}], "c": {"d": 1, "d": 2}}})", ok},
        {R"([{"midi_file": 1, "midi_file": 2}, {"info": {"a": 1, "a": 2}}])", ok},
        {R"({"x": {"info": {"a": 1, "a": 2}}, "info": [{"a": 1, "a": 2}]})", ok},
        {"{\n  \"midi_file\": \"a\",\n  \"midi_file\": \"b\"\n}",
         "job.json に \"midi_file\" が2回書かれています（3行 3列）。1つにしてください"},
        {R"({"info": {"title": "曲", "title": "x", "title": "y"}})",
         "job.json の \"info\" に \"title\" が2回書かれています（1行 25列）。1つにしてください"},
        // The first in the text's order, wherever it is.
        {R"({"info": {"a\"\\": 1, "b": 2, "a\"\\": 3}, "info": {}})",
         "job.json の \"info\" に \"a\"\\\" が2回書かれています（1行 31列）。1つにしてください"},
        {R"({"info": {}, "info": {"a": 1, "a": 2}})",
         "job.json に \"info\" が2回書かれています（1行 14列）。1つにしてください"},
        // A text that cannot be read is told as such first.
        {R"({"midi_file": 1, "midi_file": 2,})",
         "job.json を読めません: 最後の項目の後ろに余分なカンマがあります（1行 33列）"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(said(in), out) << in;
}

TEST(JsonRead, StringsDecoded) {
    value v = read(R"(["\u00e9\ud83c\udfb5\/\"\\\b\f\n\r\t\u0000", "曲"])");
    ASSERT_EQ(v.items().size(), 2u);
    // The length is given because the string ends in a zero byte: 2 bytes for é, 4 for 🎵, 3 for
    // the slash, quote and backslash, 5 for the controls and 1 for the zero make 15.
    EXPECT_EQ(v.items()[0].str(), std::string("é🎵/\"\\\b\f\n\r\t\0", 15));
    EXPECT_EQ(v.items()[1].str(), "曲");
}

TEST(JsonRead, Failures) {
    // Columns count characters from 1. A bad token is reported where it stops being valid: in [01]
    // the 0 is a whole number already, so the 1 in column 3 is at fault. A text that ends early is
    // reported one past its last character, so the empty text gives column 1. A stray UTF-8 lead
    // byte such as C3 is noticed at the byte after it, but C0 and F5 can start no sequence and are
    // reported themselves.
    const std::pair<std::string, const char*> cases[] = {
        {"\xEF\xBB\xBF{}", "job.json の先頭にBOMが付いています。BOMなしのUTF-8で保存してください"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}",
         "job.json を読めません: JSONの書き方が正しくありません（3行 7列）"},
        {"{\"曲\": x}", "job.json を読めません: JSONの書き方が正しくありません（1行 7列）"},
        {"{\"a\": [1, 2}", "job.json を読めません: JSONの書き方が正しくありません（1行 12列）"},
        {"{\"a\": 1", "job.json を読めません: JSONが途中で終わっています（1行 8列）"},
        {"", "job.json を読めません: JSONが途中で終わっています（1行 1列）"},
        {"{} x", "job.json を読めません: JSONの書き方が正しくありません（1行 4列）"},
        {"[1e400]", "job.json を読めません: 数値が大きすぎます（1行 6列）"},
        {"[-1e400]", "job.json を読めません: 数値が大きすぎます（1行 7列）"},
        {"[\"a\xFF\"]", "job.json を読めません: UTF-8として正しくない文字があります（1行 4列）"},
        {"[\"\xC3\"]", "job.json を読めません: UTF-8として正しくない文字があります（1行 4列）"},
        {"[\"\xC0\x80\"]", "job.json を読めません: UTF-8として正しくない文字があります（1行 3列）"},
        {"[\"\xED\xA0\x80\"]",
         "job.json を読めません: UTF-8として正しくない文字があります（1行 4列）"},
        {"[\"\xF5\x80\x80\x80\"]",
         "job.json を読めません: UTF-8として正しくない文字があります（1行 3列）"},
        {"[\"\\ud800\"]", "job.json を読めません: JSONの書き方が正しくありません（1行 9列）"},
        {"\xFF", "job.json を読めません: JSONの書き方が正しくありません（1行 1列）"},
        {"[01]", "job.json を読めません: JSONの書き方が正しくありません（1行 3列）"},
        {"[1.]", "job.json を読めません: JSONの書き方が正しくありません（1行 4列）"},
        {"[\"a\nb\"]", "job.json を読めません: JSONの書き方が正しくありません（1行 4列）"},
        {"{\"a\": tru}", "job.json を読めません: JSONの書き方が正しくありません（1行 10列）"},
        {"[1. ", "job.json を読めません: JSONの書き方が正しくありません（1行 4列）"},
        {"{\"a\": 1 :}", "job.json を読めません: JSONの書き方が正しくありません（1行 9列）"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(read_failure(in), out) << in;
}

// The mistakes made most by hand, each named, told from the text around the error.
TEST(JsonRead, MistakesNamed) {
    const std::string escape = "。JSONでは \\ はエスケープの始まりです。パスの区切りには / か "
                               "\\\\ を使ってください";
    // An extra comma is reported at the bracket that follows it: in {"a": 1,} that is column 9 and
    // not the comma's 8. A missing comma is reported at the last character of the next token, so
    // [true false] gives 11. Where the text simply stops, inside a word, a string or even a UTF-8
    // sequence, the early end is named and not the broken piece.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"a\": 1,}", "最後の項目の後ろに余分なカンマがあります（1行 9列）"},
        {"{\"a\": 1,\n}", "最後の項目の後ろに余分なカンマがあります（2行 1列）"},
        {"[1, 2, ]", "最後の項目の後ろに余分なカンマがあります（1行 8列）"},
        {"{\"a\": 1\n \"b\": 2}", "項目の間のカンマが抜けています（2行 4列）"},
        {"[1 2]", "項目の間のカンマが抜けています（1行 4列）"},
        {"[[1] {}]", "項目の間のカンマが抜けています（1行 6列）"},
        {"{\"a\": \"x\" b: 2}", "項目の間のカンマが抜けています（1行 11列）"},
        {"[true false]", "項目の間のカンマが抜けています（1行 11列）"},
        {"{// note\n}", "JSONにはコメントを書けません（1行 2列）"},
        {"{\"a\": 1 /* note */}", "JSONにはコメントを書けません（1行 9列）"},
        {"{'a': 1}", "文字列が ' で囲まれています（1行 2列）。JSONでは \" で囲んでください"},
        {"{\"a\": 'x'}", "文字列が ' で囲まれています（1行 7列）。JSONでは \" で囲んでください"},
        {"{midi_file: 1}", "項目名が \" で囲まれていません（1行 2列）"},
        {"{\"a\": 1, name: 1}", "項目名が \" で囲まれていません（1行 11列）"},
        {"{\n  \"a\": \"C:\\Users\\me\"}",
         "文字列の中の \\ の使い方が正しくありません（2行 12列）" + escape},
        {"[\"C:\\users\"]", "文字列の中の \\ の使い方が正しくありません（1行 7列）" + escape},
        {"[\"\\u12\"]", "文字列の中の \\ の使い方が正しくありません（1行 7列）" + escape},
        {"{\"a\": \"x", "JSONが途中で終わっています（1行 9列）"},
        {"{\"a\": tr", "JSONが途中で終わっています（1行 9列）"},
        {"{\"a\": [1,", "JSONが途中で終わっています（1行 10列）"},
        {"[\"\xC3", "JSONが途中で終わっています（1行 4列）"},
    };
    // The shared start of the message is added here, so the rows hold just the part that differs.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(read_failure(in), "job.json を読めません: " + out) << in;
}

TEST(JsonRead, Utf16Refused) {
    const std::string utf16 =
        "job.json はUTF-16で保存されています。BOMなしのUTF-8で保存してください";
    // Little and big endian, first with a BOM and then without, where the zero bytes around the
    // brackets have to give the encoding away. The lengths are given because the literals contain
    // zero bytes.
    for (std::string in : {std::string("\xFF\xFE{\0}\0", 6), std::string("\xFE\xFF\0{\0}", 6),
                           std::string("{\0}\0", 4), std::string("\0{\0}", 4)})
        EXPECT_EQ(read_failure(in), utf16);
}

TEST(JsonRead, NestingDepth) {
    const int deep = json::max_depth;
    // Exactly as many levels as are allowed, opened and closed again, so nothing but the depth
    // could be wrong with the text.
    std::string ok = std::string(std::size_t(deep), '[') + std::string(std::size_t(deep), ']');
    EXPECT_NO_THROW(read(ok));
    // One more pair around the accepted text goes a single level over the limit.
    std::string too_deep = "[" + ok + "]";
    EXPECT_EQ(read_failure(too_deep), "job.json の入れ子が深すぎます（512段まで）");
    // Far deeper than any stack would take: refused, not a crash.
    EXPECT_EQ(read_failure(std::string(1'000'000, '[')),
              "job.json の入れ子が深すぎます（512段まで）");
}

TEST(JsonRead, ValueBeyondTheMemoryBudgetIsRefused) {
    // 8 MiB of nests 500 deep: each level takes a block of its own, far more than 16 bytes
    // for each of its two brackets.
    const std::string nest = std::string(500, '[') + std::string(500, ']');
    // With this outer bracket the nests are 501 deep, below the depth limit, so that check does
    // not refuse the text first.
    std::string dense = "[" + nest;
    // The loop below adds 1001 characters a round and stops while the closing bracket still fits,
    // so the resize further down only pads with spaces and cuts nothing off.
    const std::size_t size = std::size_t(8) << 20;
    while (dense.size() + nest.size() + 2 < size) dense += "," + nest;
    dense += "]";
    // Trailing spaces are valid JSON and bring the text to exactly 8 MiB, the size that the 192
    // MiB in the message goes with.
    dense.resize(size, ' ');
    std::string said = read_failure(dense);
    // The amount of memory needed is left out of the comparison; the text before it and after it
    // is checked.
    EXPECT_TRUE(said.starts_with("job.json が大きすぎます（読み込むのに約 ")) << said;
    EXPECT_TRUE(said.ends_with(" MiB のメモリが要ります。この大きさのファイルでは 192 MiB まで）"))
        << said;
    // As much text in one string takes little more than itself.
    EXPECT_EQ(read("\"" + std::string(dense.size(), 'x') + "\"").str().size(), dense.size());
}

TEST(JsonRead, ShortTextsOutliveTheirCopies) {
    // One-byte strings and "-0" share their memory between values: copies, assignments and
    // the end of any of them leave the others whole.
    value copy;
    {
        // Six values in all: a one-byte string, a string of one zero byte, the integer -0, the
        // string "-0", a longer string and the integer 0.
        value v = read(R"(["a", "\u0000", -0, "-0", "ab", 0])");
        copy = v;
        value again = v.items()[0];
        // Assigning over a value that already holds a short text must let go of the old one
        // without harming v, which still uses it.
        again = v.items()[2];
        EXPECT_EQ(again, v.items()[2]);
    }
    // v and again are gone by now, so whatever is read from here on must be kept alive by copy
    // alone.
    const auto items = copy.items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].str(), "a");
    EXPECT_EQ(items[1].str(), std::string(1, '\0'));
    EXPECT_EQ(items[2].integer_text(), "-0");
    EXPECT_TRUE(items[2].text_held());
    EXPECT_EQ(items[3].str(), "-0");
    // A value made directly compares equal to one that was read, so equality goes by content and
    // not by where the text came from.
    EXPECT_EQ(items[0], json::make_string("a"));
    EXPECT_EQ(items[2], json::make_integer_text("-0"));
    // The integers -0 and 0 are equal as numbers but not as values, because their texts differ.
    EXPECT_FALSE(items[2] == items[5]);
    EXPECT_EQ(json::value_text(copy),
              "[\n  \"a\",\n  \"\\u0000\",\n  -0,\n  \"-0\",\n  \"ab\",\n  0\n]");
}

// --- round trip ---

TEST(JsonRead, RoundTrip) {
    // The text stops before the closing brace of the object, which the two uses below add.
    const char* text =
        R"({"title": "曲\t\"名\"\u0001/", "n": [0.50, 1e2, -0, 12345678901234567890123,
        -0.0, 5e-324, 1e300, {"z": {}, "y": [], "x": null}], "b": [true, false], "e": "")";
    std::string first = rewrite(std::string(text) + "}");
    value again = read(first);
    // Writing and reading again loses nothing, although the first text differs in spacing, key
    // order and number spelling.
    EXPECT_EQ(again, read(std::string(text) + "}"));
    // The writer's own output is a fixed point: read and written once more, it stays the same to
    // the character.
    EXPECT_EQ(json::value_text(again), first);
}

} // namespace
