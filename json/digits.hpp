// Decimal digits for writers that put millions of small numbers (a chart's lanes and note
// lengths): the digit-pair table that put_int writes with, and put_int's common case inlined
// where such a writer is, without a call.
#pragma once

#include "json.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace json {

// "00" "01" ... "99": two digits a step.
inline constexpr auto digit_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[std::size_t(2 * i)] = char('0' + i / 10);
        t[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// The same text as put_int, with the same room; values 0 to 9999, a chart's lanes and most
// note lengths, are written here. A one-digit number is the second digit of its pair, written
// as a pair all the same (the byte after it is room the caller gave), so that one and two
// digits take no branch of their own, nor do three and four.
inline char* put_int_inline(char* p, std::int64_t v) {
    const auto u = std::uint64_t(v);
    if (u < 100) {
        const std::size_t one = u < 10;
        std::memcpy(p, &digit_pairs[2 * u + one], 2);
        return p + 2 - one;
    }
    if (u < 10000) {
        const auto high = std::uint32_t(u) / 100, low = std::uint32_t(u) - 100 * high;
        const std::size_t one = high < 10;
        std::memcpy(p, &digit_pairs[2 * high + one], 2);
        std::memcpy(p + 2 - one, &digit_pairs[2 * low], 2);
        return p + 4 - one;
    }
    return put_int(p, v);
}

// The same text, for numbers whose count of digits changes unpredictably from one to the next
// (a chart's note lengths: 0 for plain notes, hundreds of ticks for long ones): up to 9999 the
// four digits are put together and their leading zeros shifted out, without a branch on the
// count. Writes 4 bytes of room.
inline char* put_int_mixed(char* p, std::int64_t v) {
    const auto u = std::uint64_t(v);
    if constexpr (std::endian::native == std::endian::little) {
        if (u < 10000) [[likely]] {
            const auto high = std::uint32_t(u) / 100, low = std::uint32_t(u) - 100 * high;
            std::uint16_t h, l;
            std::memcpy(&h, &digit_pairs[2 * high], 2);
            std::memcpy(&l, &digit_pairs[2 * low], 2);
            // The first character is the lowest byte: the leading zeros are the lowest bytes
            // that equal '0', at most three of them, and go out to the right.
            const std::uint32_t four = h | std::uint32_t(l) << 16;
            const int zeros = std::countr_zero((four ^ 0x30303030u) | 1u << 24) / 8;
            const std::uint32_t shown = four >> (8 * zeros);
            std::memcpy(p, &shown, 4);
            return p + 4 - zeros;
        }
    }
    return put_int_inline(p, v);
}

} // namespace json
