// Text as every program writes it: the sink that collects text and hands it on in large pieces
// (to the console, a chart file, a page), and the one escape for each place a text goes: a JSON
// string, HTML text, and a JSON string inside an HTML script element.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace text {

// Collects text and hands it on in large pieces, so that a text of any size is written without
// holding all of it. Nothing else writes into its buffer.
class sink {
  public:
    using emit_fn = std::function<void(std::string_view)>;
    static constexpr std::size_t flush_size = std::size_t(1) << 20;

    explicit sink(emit_fn emit, std::string_view newline = "\n");

    std::string_view newline() const { return newline_; }
    void append(std::string_view s) {
        char* p = room(s.size());
        if (!s.empty()) std::char_traits<char>::copy(p, s.data(), s.size());
        used_ += s.size();
    }
    void append(char c) {
        *room(1) = c;
        ++used_;
    }
    // A line break, then `indent` spaces.
    void line(int indent);
    // Hands the text on once `at` bytes or more are waiting.
    void flush_at(std::size_t at = flush_size) {
        if (used_ >= at) flush();
    }
    // Hands on everything waiting. Where the receiver fails, the text stays waiting.
    void flush();

    // Writing in place: room for `n` more bytes at the returned pointer, then `commit` with
    // the end of what was written there.
    char* room(std::size_t n) {
        if (buf_.size() - used_ < n) grow(n);
        return buf_.data() + used_;
    }
    void commit(const char* end) { used_ = std::size_t(end - buf_.data()); }

  private:
    void grow(std::size_t n);
    emit_fn emit_;
    std::string_view newline_;
    std::string buf_; // its size is the room; the text is the first used_ bytes
    std::size_t used_ = 0;
};

// --- escapes ---

// A JSON string: in double quotes, with \" \\ \b \f \n \r \t and \u00xx for the other control
// characters; every other byte, UTF-8 included, as it is.
void json_string(sink& out, std::string_view s);

// A JSON string inside an HTML script element: as json_string, and with <, >, &, DEL and the
// line separators U+2028 and U+2029 as \uxxxx too, so that no text can end the element.
void script_string(sink& out, std::string_view s);

// HTML text, also inside an attribute value in either quotes: & < > " ' as references.
void html(sink& out, std::string_view s);

// --- paths ---

// Splitting a path as a job or a chart writes it: at its last '/' or '\', on every system,
// since charts and jobs move between systems.
struct path_parts {
    std::string_view folder; // up to and with the last separator; empty where there is none
    std::string_view name;   // the rest
};

inline path_parts split_path(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, name), path.substr(name)};
}

} // namespace text
