// What the server serves of a conversion's page parts: the page, which holds the chart's data,
// and the data alone, for a page that shows a new chart in place, also as what changed since
// the conversion before: the header whole, and of the two long lists (the notes' numbers and
// their origins) only the stretch between what stayed at their starts and their ends. The
// texts are shared pieces, so that the page and the data never copy the long ones.
#include "inner.hpp"

#include <algorithm>

namespace live {

namespace {

using piece = std::shared_ptr<const std::string>;

piece piece_of(std::string s) {
    return std::make_shared<const std::string>(std::move(s));
}

piece json_text(std::string_view s) {
    std::string out;
    text::sink sink([&](std::string_view p) { out.append(p); });
    text::json_string(sink, s);
    sink.flush();
    return piece_of(std::move(out));
}

// A list's text read as if each number ended with a comma: then a kept stretch at either end
// is whole numbers, each with its comma.
struct ended {
    std::string_view s;
    std::size_t size() const { return s.empty() ? 0 : s.size() + 1; }
    char operator[](std::size_t i) const { return i < s.size() ? s[i] : ','; }
    bool starts(std::size_t i) const { return i == 0 || (*this)[i - 1] == ','; }
    std::size_t commas(std::size_t from, std::size_t to) const {
        return std::size_t(std::count(s.begin() + std::ptrdiff_t(std::min(from, s.size())),
                                      s.begin() + std::ptrdiff_t(std::min(to, s.size())), ',')) +
               (to > s.size() && from <= s.size() ? 1 : 0);
    }
};

// {"head":H,"tail":T,"mid":[...]}
std::string change_text(const list_change& c) {
    return "{\"head\":" + std::to_string(c.head) + ",\"tail\":" + std::to_string(c.tail) +
           ",\"mid\":[" + std::string(c.mid) + "]}";
}

} // namespace

list_change change_of(std::string_view before_text, std::string_view after_text, std::size_t unit) {
    const ended before{before_text}, after{after_text};
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    // Equal up to `head`, so a number that starts there in one starts there in the other.
    while (!after.starts(head)) --head;
    std::size_t tail = 0;
    const std::size_t room = shorter - head;
    while (tail < room && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    while (tail > 0 && !(before.starts(before.size() - tail) && after.starts(after.size() - tail)))
        --tail;
    list_change c;
    c.head = after.commas(0, head);
    c.tail = after.commas(after.size() - tail, after.size());
    // Whole units kept: the numbers of a unit cut at either end are sent again.
    for (; c.head % unit; --c.head) head = after_text.rfind(',', head - 2) + 1; // npos + 1 is 0
    for (; c.tail % unit; --c.tail) {
        const std::size_t comma =
            std::min(after_text.find(',', after.size() - tail), after_text.size());
        tail = after.size() - comma - 1;
    }
    // Without the comma that ends the last number sent.
    const std::size_t mid_end = after.size() - tail;
    if (mid_end > head) c.mid = after_text.substr(head, mid_end - head - 1);
    return c;
}

bool page_parts::same(const page_parts& o) const {
    return *title == *o.title && *header == *o.header && *data_head == *o.data_head &&
           *notes == *o.notes && *live_head == *o.live_head && *origins == *o.origins &&
           folder == o.folder && sounds == o.sounds;
}

std::shared_ptr<serve::content> content_of(const page_parts& parts, std::uint64_t generation,
                                           const page_parts* before) {
    auto content = std::make_shared<serve::content>();
    content->generation = generation;
    content->folder = parts.folder;
    content->sounds = parts.sounds;
    const piece gen = piece_of("{\"gen\":" + std::to_string(generation) + ",");
    const piece end = piece_of("]}");
    const preview::live_page_frame frame = preview::live_page(*parts.title);
    content->page = {piece_of(frame.before_header),
                     parts.header,
                     piece_of(frame.before_data),
                     parts.data_head,
                     parts.notes,
                     end,
                     piece_of(frame.before_live),
                     gen,
                     parts.live_head,
                     parts.origins,
                     piece_of("]}" + frame.after_live)};
    // The title and the header, then the data and the live part's data: whole, or without
    // their long lists, which follow as what changed.
    const serve::pieces top = {gen,
                               piece_of("\"title\":"),
                               json_text(*parts.title),
                               piece_of(",\"header\":"),
                               json_text(*parts.header),
                               piece_of(",\"data\":")};
    content->data = top;
    content->data.insert(content->data.end(),
                         {parts.data_head, parts.notes, end, piece_of(",\"live\":"), gen,
                          parts.live_head, parts.origins, piece_of("]}}")});
    if (before) {
        content->change_since = generation - 1;
        content->change = top;
        content->change.insert(
            content->change.end(),
            {parts.data_head, end, piece_of(",\"live\":"), gen, parts.live_head, end,
             piece_of(",\"since\":" + std::to_string(generation - 1) + ",\"notes\":" +
                      change_text(change_of(*before->notes, *parts.notes, 5)) + ",\"origins\":" +
                      change_text(change_of(*before->origins, *parts.origins, origin_numbers)) +
                      "}")});
    }
    return content;
}

} // namespace live
