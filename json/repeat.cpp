// A key written twice where it may stand once. The reader keeps the last of equal keys while
// it builds the value; only where that dropped one that must stay single does this second pass
// run, to name the first repeat in the text's order with its place.
#include "parse.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

namespace json {

watch watch_of(const once_keys& once, std::size_t depth, bool in_object, std::string_view key) {
    if (depth == 0) return once.top.empty() ? watch::none : watch::listed;
    if (depth == 1 && in_object && std::ranges::find(once.inside, key) != once.inside.end())
        return watch::all;
    return watch::none;
}

bool kept_once(const once_keys& once, watch w, std::string_view key) {
    return w == watch::all ||
           (w == watch::listed && std::ranges::find(once.top, key) != once.top.end());
}

namespace {

class finder : public nlohmann::json_sax<nlohmann::json> {
  public:
    finder(const once_keys& once, std::string_view input)
        : once_(once), input_(input), seen_(input.data()) {}

    const char** seen() { return &seen_; }
    repeat found;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool key(string_t& k) override {
        frame& f = open_.back();
        if (open_.size() == 1) top_key_ = k;
        if (!kept_once(once_, f.w, k) || f.keys.insert(k).second) return true;
        // The parser has just read the key's closing quote; its opening one is the first quote
        // before it that no backslash escapes.
        std::size_t at = std::size_t(seen_ - input_.data()) - 1;
        for (;;) {
            at = input_.rfind('"', at - 1);
            std::size_t backslashes = 0;
            while (backslashes < at && input_[at - 1 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
        }
        found = {at, k, open_.size() == 1 ? "" : inside_};
        return false;
    }

  private:
    struct frame {
        bool object = false;
        watch w = watch::none;
        std::unordered_set<std::string> keys;
    };
    const once_keys& once_;
    std::string_view input_;
    const char* seen_;
    std::vector<frame> open_;
    std::string top_key_; // the key of the top-level member being read
    std::string inside_;  // the top-level member whose keys are being watched

    bool open(bool object) {
        frame f{object, watch::none, {}};
        if (object)
            f.w = watch_of(once_, open_.size(), open_.empty() || open_.back().object, top_key_);
        if (f.w == watch::all) inside_ = top_key_;
        open_.push_back(std::move(f));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
};

} // namespace

repeat find_repeat(std::string_view input, const once_keys& once) {
    finder f(once, input);
    tracked first{input.data(), f.seen()}, last{input.data() + input.size(), f.seen()};
    nlohmann::json::sax_parse(first, last, &f, nlohmann::json::input_format_t::json, true, false);
    return std::move(f.found);
}

} // namespace json
