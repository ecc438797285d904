// The look over a JSON text before it is parsed, for memory only: how many elements each
// array and object will hold, so that each gets its memory once and at its size, and what
// reading the text will take. It decides no value; the parser's own tokens do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace json {

struct survey {
    // Per array and object, in the order they open; in blocks, since a vector grown by doubling
    // would leave its old blocks free but held in the middle of the heap.
    std::deque<std::uint32_t> counts;
    // The text with each integer too long for the parser's strtod (past about 300 digits it
    // overflows) written as a real of the same length, "1.000...0", so that the parser takes
    // it and every position stays; empty where there is none. The reader takes the integer's
    // digits from the text itself, at the parser's position.
    std::string patched;
    std::size_t long_integers = 0; // how many were written so
    std::size_t value_bytes = 0;   // the value's memory once it is read
    std::size_t work_bytes = 0;    // what reading needs besides, at its peak
};

// The look; where the text is not valid JSON it may see other tokens than the parser does,
// but the parser then stops with an error: the counts are only a guide.
survey survey_text(std::string_view text);

// Whether the bytes are an integer literal as JSON writes one: an optional '-', then digits
// without a leading zero.
bool integer_literal(std::string_view t);

// Whether the byte can be part of a number literal.
inline bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

} // namespace json
