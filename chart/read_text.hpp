// What the chart reader's handler (read.cpp) stands on: the chart's text as it comes, a piece
// at a time, through nlohmann's SAX parser, and the description of a text that is not JSON.
// Internal to chart/.
#pragma once

#include "chart.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace chart {

class text_reader : public nlohmann::json_sax<nlohmann::json> {
  public:
    text_reader(const pull_fn& pull, std::string_view what);

    // Runs the parser over the whole text. The handler's failures come out of it as they are;
    // a text that is not JSON fails with one line that says where.
    void parse();
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& ex) override;

    // What the parser reads through: the current piece, and the next where it is used up.
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    bool more();

  protected:
    // Called at every token: the text up to here is read.
    void token_ended() { token_start_ = consumed(); }
    // Where the parser stopped on a number beyond any double: the member it was for (as a
    // description names it), or nothing where no member is read there.
    virtual std::string pending_member() const = 0;

    std::string what_;

  private:
    struct piece {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::uint64_t start = 0; // its first byte's place in the text
    };
    const pull_fn& pull_;
    piece pieces_[2]; // the current piece, and the one before, which a fault may lie in
    int current_ = 0;
    std::uint64_t pulled_ = 0, token_start_ = 0;
    bool ended_ = false;
    std::string head_; // the text's start, for describing a fault in it
    // Lines and columns before the piece before the current one.
    std::uint64_t line_ = 1, column_ = 1;

    std::uint64_t consumed() const { return pulled_ - std::uint64_t(end_ - at_); }
    void keep_head(const char* bytes, std::size_t n);
    [[noreturn]] void too_long() const;
    [[noreturn]] void unreadable(std::uint64_t at, std::string_view problem);
};

} // namespace chart
