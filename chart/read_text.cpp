// The chart's text through nlohmann's SAX parser, a piece at a time: nothing of it is held
// but the current piece, the one before and the first few MiB, which describe a fault the way
// the JSON reader does for every other file.
#include "reader.hpp"

#include "../sys/sys.hpp"

#include <algorithm>
#include <iterator>

namespace chart {

namespace {

constexpr std::size_t piece_size = std::size_t(1) << 16;
// A fault within the text's first 4 MiB is told by the JSON reader, from the tokens around it
// (a comma too many, a comment, a key without quotes), given this much text after it.
constexpr std::size_t head_size = std::size_t(4) << 20;
constexpr std::size_t look_after = std::size_t(64) << 10;
// The longest stretch of text without a token: nlohmann holds a token whole (twice, as it
// keeps its text for messages), and an endless string must not take all of the memory.
constexpr std::size_t max_token = std::size_t(4) << 20;

// Reads only ever compare it with the end: equal once the text is used up.
struct text_iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    text_reader* r = nullptr;
    char operator*() const { return *r->at_; }
    text_iterator& operator++() {
        ++r->at_;
        return *this;
    }
    text_iterator operator++(int) {
        text_iterator before = *this;
        ++r->at_;
        return before;
    }
    bool operator==(const text_iterator&) const { return r->at_ == r->end_ && !r->more(); }
};

// Lines and columns after a stretch of text, columns counted in characters as an editor shows
// them.
void count_lines(const char* p, std::size_t n, std::uint64_t& line, std::uint64_t& column) {
    const char* stop = p + n;
    const char* last =
        std::find(std::make_reverse_iterator(stop), std::make_reverse_iterator(p), '\n').base();
    if (last != p) {
        line += std::uint64_t(std::count(p, last, '\n'));
        column = 1;
        p = last;
    }
    for (; p < stop; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++column;
}

} // namespace

text_reader::text_reader(const pull_fn& pull, std::string_view what) : what_(what), pull_(pull) {
    for (piece& p : pieces_) p.bytes = std::make_unique<char[]>(piece_size);
}

void text_reader::parse() {
    text_iterator first{this};
    nlohmann::json::sax_parse(first, text_iterator{this}, this,
                              nlohmann::json::input_format_t::json, true, false);
}

bool text_reader::more() {
    if (ended_) return false;
    if (consumed() - token_start_ > max_token) too_long();
    // The piece before the current one is past any fault the parser can still find.
    piece& old = pieces_[current_ ^ 1];
    count_lines(old.bytes.get(), old.size, line_, column_);
    current_ ^= 1;
    piece& p = pieces_[current_];
    p.size = pull_(p.bytes.get(), piece_size);
    p.start = pulled_;
    pulled_ += p.size;
    at_ = p.bytes.get();
    end_ = at_ + p.size;
    keep_head(at_, p.size);
    ended_ = p.size == 0;
    return !ended_;
}

void text_reader::keep_head(const char* bytes, std::size_t n) {
    const bool had_start = head_.size() >= 3;
    head_.append(bytes, std::min(n, head_size - head_.size()));
    // nlohmann passes over a byte-order mark; the JSON reader refuses it, as for every file.
    if (!had_start && (head_.size() >= 3 || n == 0) && head_.starts_with("\xEF\xBB\xBF"))
        json::read_json(head_, what_);
}

void text_reader::too_long() const {
    throw sys::failure(what_ + " に長すぎる値があります（1つの値は " +
                       std::to_string(max_token >> 20) + " MiB まで）");
}

bool text_reader::parse_error(std::size_t position, const std::string&,
                              const nlohmann::detail::exception& ex) {
    // nlohmann counts the bytes read up to and including the faulty one.
    const std::uint64_t at = position == 0 ? 0 : position - 1;
    if (ex.id == 406) { // a number beyond any double
        std::string where = pending_member();
        if (!where.empty()) throw sys::failure(what_ + " の " + where + " が大きすぎます");
        unreadable(at, "数値が大きすぎます");
    }
    const bool cut_short = ended_ && at >= pulled_;
    if (at + look_after < head_size) {
        std::string more_text(piece_size, '\0');
        while (!ended_ && head_.size() < at + look_after) {
            std::size_t n = pull_(more_text.data(), piece_size);
            ended_ = n == 0;
            keep_head(more_text.data(), n);
        }
        json::read_json(head_, what_); // fails with its description of the fault
    }
    unreadable(at, cut_short ? "JSONが途中で終わっています" : "JSONの書き方が正しくありません");
}

void text_reader::unreadable(std::uint64_t at, std::string_view problem) {
    std::uint64_t line = line_, column = column_;
    for (int k : {current_ ^ 1, current_}) {
        const piece& p = pieces_[k];
        if (at > p.start)
            count_lines(p.bytes.get(), std::size_t(std::min<std::uint64_t>(p.size, at - p.start)),
                        line, column);
    }
    throw sys::failure(what_ + " を読めません: " + std::string(problem) + "（" +
                       std::to_string(line) + "行 " + std::to_string(column) + "列）");
}

} // namespace chart
