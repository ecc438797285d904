// Reading JSON through nlohmann's SAX interface into our own values.
//
// nlohmann hands integers over as 64-bit numbers (losing "-0") and turns longer ones into
// doubles, or rejects them once they pass the double range. So every number literal's own
// text is taken from the source by a scan beforehand, and the k-th number event is matched
// with the k-th literal. Integer literals too long for strtod are handed to nlohmann as a
// harmless real of the same length, so that positions in error messages stay right.
#include "chart.hpp"

#include "../common/failure.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace chart {

namespace {

bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool integer_literal(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    if (t.empty() || (t[0] == '0' && t.size() > 1)) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text of every number literal outside strings, in document order. Where the text is not
// valid JSON the scan may see other tokens than nlohmann does, but nlohmann then stops with
// an error before the difference can matter.
std::vector<std::string_view> number_literals(std::string_view text, std::string& patched) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t start = i;
            while (i < text.size() && number_char(text[i])) ++i;
            std::string_view lit = text.substr(start, i - start);
            out.push_back(lit);
            // Past about 300 digits strtod overflows; such an integer is kept from its text.
            if (lit.size() > 300 && integer_literal(lit)) {
                if (patched.empty()) patched.assign(text);
                patched.replace(start, lit.size(), "1." + std::string(lit.size() - 2, '0'));
            }
        } else {
            ++i;
        }
    }
    return out;
}

struct line_column {
    std::size_t line = 1, column = 1;
};

// nlohmann reports the count of bytes read up to and including the offending one; lines and
// columns are counted in characters, as an editor shows them.
line_column locate(std::string_view text, std::size_t bytes_read) {
    line_column lc;
    std::size_t end = std::min(bytes_read == 0 ? 0 : bytes_read - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\n') {
            ++lc.line;
            lc.column = 1;
        } else if ((ch & 0xC0) != 0x80) {
            ++lc.column;
        }
    }
    return lc;
}

class builder : public nlohmann::json_sax<nlohmann::json> {
  public:
    builder(std::vector<std::string_view> numbers) : numbers_(std::move(numbers)) {}

    value result;
    std::string error;
    std::size_t error_position = 0;
    bool too_deep = false;

    bool null() override { return put(value{}); }
    bool boolean(bool v) override {
        value out;
        out.k = value::kind::boolean;
        out.b = v;
        return put(std::move(out));
    }
    bool number_integer(number_integer_t) override { return number(0.0); }
    bool number_unsigned(number_unsigned_t) override { return number(0.0); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& s) override { return put(make_string(std::move(s))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(value::kind::object); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override {
        value& obj = stack_.back();
        // Stable sort keeps equal keys in document order; the last of each run wins.
        std::stable_sort(obj.members.begin(), obj.members.end(),
                         [](const member& a, const member& b) { return a.key < b.key; });
        std::vector<member> unique;
        unique.reserve(obj.members.size());
        for (member& m : obj.members) {
            if (!unique.empty() && unique.back().key == m.key)
                unique.back() = std::move(m);
            else
                unique.push_back(std::move(m));
        }
        obj.members = std::move(unique);
        return close();
    }
    bool start_array(std::size_t) override { return open(value::kind::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_position = position;
        std::string_view what = ex.what();
        if (ex.id == 406)
            error = "数値が大きすぎます";
        else if (what.find("UTF-8") != std::string_view::npos)
            error = "UTF-8として正しくない文字があります";
        else if (what.find("unexpected end of input") != std::string_view::npos)
            error = "JSONが途中で終わっています";
        else
            error = "JSONの書き方が正しくありません";
        return false;
    }

  private:
    std::vector<std::string_view> numbers_;
    std::size_t next_number_ = 0;
    std::vector<value> stack_;
    std::vector<std::string> keys_;

    bool number(double v) {
        std::string_view lit = next_number_ < numbers_.size() ? numbers_[next_number_] : "0";
        ++next_number_;
        if (integer_literal(lit)) {
            value out;
            out.k = value::kind::integer;
            out.text.assign(lit);
            return put(std::move(out));
        }
        return put(make_real(v));
    }

    bool open(value::kind k) {
        if (static_cast<int>(stack_.size()) >= max_depth) {
            too_deep = true;
            return false;
        }
        value v;
        v.k = k;
        stack_.push_back(std::move(v));
        keys_.emplace_back();
        return true;
    }

    bool close() {
        value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }

    bool put(value v) {
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        value& top = stack_.back();
        if (top.k == value::kind::array)
            top.items.push_back(std::move(v));
        else
            top.members.push_back(member{std::move(keys_.back()), std::move(v)});
        return true;
    }
};

} // namespace

value read_json(std::string_view text, std::string_view what) {
    const std::string name(what);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        throw common::failure(name +
                              " の先頭にBOMが付いています。BOMなしのUTF-8で保存してください");
    std::string patched;
    builder b(number_literals(text, patched));
    std::string_view input = patched.empty() ? text : std::string_view(patched);
    bool ok = nlohmann::json::sax_parse(input.begin(), input.end(), &b,
                                        nlohmann::json::input_format_t::json, true, false);
    if (b.too_deep)
        throw common::failure(name + " の入れ子が深すぎます（" + std::to_string(max_depth) +
                              "段まで）");
    if (!ok) {
        line_column lc = locate(text, b.error_position);
        throw common::failure(name + " を読めません: " + b.error + "（" + std::to_string(lc.line) +
                              "行 " + std::to_string(lc.column) + "列）");
    }
    return std::move(b.result);
}

} // namespace chart
