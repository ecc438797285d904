// What a JSON text that cannot be read looks like to a person: the reader's failures are told
// from the text itself around the error, never from the parser's own message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// What is wrong at byte `at` of `text`, where the parser stopped (`at` may be the text's
// size: the text ended there). `problem` comes before the line and column in the description,
// `hint`, where there is one, after them.
struct explained {
    std::string problem;
    std::string hint;
};
explained explain_syntax(std::string_view text, std::size_t at);

} // namespace json
