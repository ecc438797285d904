// Work on a second thread: what comes out is what the work on one thread gives, in order, and
// failures on either side come out as they were.
#include "common/ahead.hpp"
#include "common/failure.hpp"
#include "expected.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Text put in parts of the given sizes, each part's letters telling which part it is.
std::string parts_text(const std::vector<std::size_t>& sizes) {
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i) text.append(sizes[i], char('a' + i % 26));
    return text;
}

TEST(TextAhead, PiecesInOrderWhateverTheParts) {
    // Pieces of 8 bytes: parts that end on a piece's end, cross it, fill several, or are empty.
    const std::vector<std::vector<std::size_t>> cases = {
        {}, {0}, {3}, {8}, {16}, {5, 3}, {5, 4, 0, 30}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {100, 7, 9}};
    for (bool ahead : {false, true})
        for (const auto& sizes : cases) {
            std::string got;
            std::size_t largest = 0;
            common::text_ahead<8, 2>(
                ahead,
                [&](const common::text_fn& put) {
                    std::string text = parts_text(sizes);
                    for (std::size_t i = 0, at = 0; i < sizes.size(); at += sizes[i++])
                        put(std::string_view(text).substr(at, sizes[i]));
                },
                [&](std::string_view piece) {
                    EXPECT_FALSE(piece.empty());
                    got.append(piece);
                    largest = std::max(largest, piece.size());
                });
            EXPECT_EQ(got, parts_text(sizes)) << ahead << " " << sizes.size();
            if (ahead) {
                EXPECT_LE(largest, 8u);
            }
        }
}

TEST(TextAhead, FailuresComeOutAsTheyWere) {
    for (bool ahead : {false, true}) {
        // The making fails after some text: the text before it has been taken.
        std::string got;
        EXPECT_EQ(expected::failure_of([&] {
                      common::text_ahead<8, 2>(
                          ahead,
                          [&](const common::text_fn& put) {
                              put(std::string(16, 'x'));
                              throw common::failure("making");
                          },
                          [&](std::string_view piece) { got.append(piece); });
                  }),
                  "making");
        EXPECT_EQ(got, std::string(16, 'x'));

        // The taking fails: the making, however long, ends there.
        int taken = 0;
        EXPECT_EQ(expected::failure_of([&] {
                      common::text_ahead<8, 2>(
                          ahead,
                          [&](const common::text_fn& put) {
                              for (;;) put("0123456789");
                          },
                          [&](std::string_view) {
                              if (++taken == 3) throw common::failure("taking");
                          });
                  }),
                  "taking");
        EXPECT_EQ(taken, 3);
    }
}

} // namespace
