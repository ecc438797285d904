// The chart reader's parts, internal to chart/: the text as it comes, a piece at a time,
// through nlohmann's SAX parser, with the description of a text that is not JSON
// (read_text.cpp); and the handler that keeps the records from its tokens, the lists and
// records in read.cpp, the top level, "info" and the values in read_head.cpp.
#pragma once

#include "chart.hpp"
#include "members.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The members of "info" that one main player refuses a chart without.
inline constexpr field player_info[] = {field::subtitle, field::artist,     field::level,
                                        field::total,    field::back_image, field::preview_music};

// Where the handler is: an object or list being read.
struct frame {
    in at;
    field holder;                // the member that holds it; other for a list's element
    std::uint64_t seen = 0;      // the members met so far, one bit per field
    std::size_t count = 0;       // a list's elements so far
    field member = field::other; // an object's member whose value comes next
};

// One token's value as the handler takes it.
struct val {
    enum kind : std::uint8_t { null, boolean, integer, real, string, object, array } k;
    explicit val(kind kind) : k(kind) {}
    bool b = false;
    bool big = false;      // an integer beyond 64 bits
    std::int64_t i = 0;    // an integer within 64 bits
    double d = 0;          // a number
    std::string_view text; // a real's text, or a big integer's
    std::string* s = nullptr;
    bool container() const { return k == object || k == array; }
    bool number() const { return k == integer || k == real; }
};

class handler : public text_reader {
  public:
    handler(const pull_fn& pull, std::string_view what) : text_reader(pull, what) {}
    bmson c;

    bool null() override;
    bool boolean(bool b) override;
    bool number_integer(number_integer_t i) override;
    bool number_unsigned(number_unsigned_t u) override;
    bool number_float(number_float_t d, const string_t& text) override;
    bool string(string_t& s) override;
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override;
    bool start_array(std::size_t) override;
    bool key(string_t& k) override;
    bool end_object() override;
    bool end_array() override;
    std::string pending_member() const override;

    // After the parser: what is missing, and the lists made final.
    void finish();

  private:
    std::vector<frame> frames_;
    std::size_t skipping_ = 0; // depth inside a value nobody reads
    std::exception_ptr held_;  // a failure waiting for the next token
    bool has_version_ = false, has_channels_ = false, has_info_ = false;
    bool odd_subartist_ = false;
    std::string digits_, odd_key_;
    std::size_t records_ = 0, text_ = 0;
    block_list<double> lines_;
    block_list<bmson::event> bpms_, stops_;
    bmson::note note_;
    bmson::event event_;

    template <class Fn> bool step(Fn fn);
    bool took(const val& v);
    void element(in at, const val& v);
    void member(in at, field k, const val& v);
    void record_member(in at, field k, const val& v);
    void closed();
    void open(in at, field holder);
    void skip(const val& v);
    void record();

    // read_head.cpp
    void top_member(field k, const val& v);
    void info_member(field k, const val& v);
    void odd(std::string path, std::string_view expected, std::string_view near = {});
    std::string where(bool member, bool pending = false) const;
    [[noreturn]] void fail(const std::string& where, std::string_view problem) const;
    [[noreturn]] void too_deep() const;
    double number(const val& v) const;
    double unsigned_number(const val& v) const;
    std::int64_t integer_of(const val& v) const;
    std::int64_t unsigned_integer(const val& v) const;
    std::string text(const val& v);
};

} // namespace chart
