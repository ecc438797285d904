// What the reader's passes over a text share: the iterator through which nlohmann reads, which
// tells where it is, and the second pass that finds a key written twice.
#pragma once

#include "json.hpp"

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace json {

// An iterator over the text that leaves where it is at `*seen`, for the handler to look at.
struct tracked {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** seen = nullptr;

    reference operator*() const { return *p; }
    tracked& operator++() {
        *seen = ++p;
        return *this;
    }
    tracked operator++(int) {
        tracked was = *this;
        ++*this;
        return was;
    }
    bool operator==(const tracked& o) const { return p == o.p; }
};

// Which keys of an object that opens at `depth` (0 for the top level), as the member `key` of
// an object (`in_object`), may stand only once: of the top-level object those in `once.top`,
// of a member of it named in `once.inside` all.
enum class watch : unsigned char { none, listed, all };
watch watch_of(const once_keys& once, std::size_t depth, bool in_object, std::string_view key);
bool kept_once(const once_keys& once, watch w, std::string_view key);

// The first key written twice in an object that keeps its keys once, in the text's order.
struct repeat {
    std::size_t at = 0; // the byte where the second one starts (its quote)
    std::string key;
    std::string inside; // the top-level member it is in; empty for the top level
};
// Parses `input` again, a text the first pass took whole, and finds the repeat it saw.
repeat find_repeat(std::string_view input, const once_keys& once);

} // namespace json
