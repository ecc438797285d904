// The bmson text of a chart document, laid out as every JSON value the programs write.
#include "chart.hpp"

#include "../json/digits.hpp"

#include <cstring>
#include <string>

namespace chart {

namespace {

using text::sink;

void write_key(sink& out, std::string_view key, int indent) {
    out.line(indent);
    text::json_string(out, key);
    out.append(": ");
}

// A fixed piece of note text, padded so that it is copied in whole blocks of known size.
struct piece {
    static constexpr std::size_t block = 32;
    std::string text;
    std::size_t size;
    explicit piece(std::string s) : size(s.size()) {
        s.resize((s.size() + block - 1) / block * block);
        text = std::move(s);
    }
    // Copies the piece to p, which has room for its padded size, and returns the end.
    char* put(char* p) const {
        for (std::size_t k = 0; k < size; k += block) std::memcpy(p + k, text.data() + k, block);
        return p + size;
    }
};

// A list of notes, the bulk of a chart: each note is put together from pieces made once per
// list, straight into the sink's room, instead of line by line. A list of plain notes has its
// "l": 0 in the pieces.
template <bool lengths> void write_note_items(sink& out, const note_list& notes, int indent) {
    auto line = [&](int n) {
        return std::string(out.newline()) + std::string(std::size_t(n), ' ');
    };
    const std::string item = line(indent + 2), field = line(indent + 4);
    const std::string c = "{" + field + "\"c\": ";
    const std::string l = field + "\"l\": ", x = field + "\"x\": ";
    const std::string l_x = lengths ? l : l + "0," + x;
    const piece first("[" + item + c), next(item + "}," + item + c);
    const piece c_true("true," + l_x), c_false("false," + l_x);
    const piece after_l("," + x);
    const piece y("," + field + "\"y\": ");
    const std::size_t most =
        next.text.size() + c_false.text.size() + 24 + after_l.text.size() + 24 + y.text.size() + 32;

    const piece* lead = &first;
    notes.for_each([&](const note& n) {
        char* p = out.room(most);
        p = lead->put(p);
        lead = &next;
        p = (n.c ? c_true : c_false).put(p);
        if constexpr (lengths) {
            p = json::put_int_mixed(p, n.l);
            p = after_l.put(p);
        }
        p = json::put_int_inline(p, n.x);
        p = y.put(p);
        p = json::put_real(p, n.y);
        out.commit(p);
        out.flush_at();
    });
    out.append(item);
    out.append('}');
}

void write_notes(sink& out, const note_list& notes, int indent) {
    if (notes.empty()) {
        out.append("[]");
        return;
    }
    notes.has_lengths() ? write_note_items<true>(out, notes, indent)
                        : write_note_items<false>(out, notes, indent);
    out.line(indent);
    out.append(']');
}

} // namespace

void write_document(sink& out, const document& doc) {
    out.append('{');
    write_key(out, "bpm_events", 2);
    json::write_list(out, doc.bpm_events, 2, '[', ']', [&](const bpm_event& e) {
        out.append('{');
        write_key(out, "bpm", 6);
        out.commit(json::put_real(out.room(32), e.bpm));
        out.append(',');
        write_key(out, "y", 6);
        out.commit(json::put_int(out.room(24), e.y));
        out.line(4);
        out.append('}');
    });
    out.append(',');
    write_key(out, "info", 2);
    json::write_value(out, doc.info, 2);
    out.append(',');
    write_key(out, "lines", 2);
    json::write_list(out, doc.lines, 2, '[', ']', [&](double y) {
        out.append('{');
        write_key(out, "y", 6);
        out.commit(json::put_real(out.room(32), y));
        out.line(4);
        out.append('}');
    });
    out.append(',');
    write_key(out, "sound_channels", 2);
    json::write_list(out, doc.sound_channels, 2, '[', ']', [&](const sound_channel& ch) {
        out.append('{');
        write_key(out, "name", 6);
        json::write_value(out, ch.name, 6);
        out.append(',');
        write_key(out, "notes", 6);
        write_notes(out, ch.notes, 6);
        out.line(4);
        out.append('}');
    });
    out.append(',');
    write_key(out, "version", 2);
    text::json_string(out, doc.version);
    out.line(0);
    out.append('}');
    out.flush();
}

void write_pieces(const document& doc, std::string_view newline, const text::sink::emit_fn& emit) {
    sink out(emit, newline);
    write_document(out, doc);
}

std::string document_text(const document& doc, std::string_view newline) {
    std::string text;
    sink out([&](std::string_view piece) { text.append(piece); }, newline);
    write_document(out, doc);
    return text;
}

} // namespace chart
