// The preview's chart made from the converter's document: the header and the channels' names
// go through the preview's own reader, so that they are checked as they would be in the file;
// the records, the bulk, are copied as they are.
#include "inner.hpp"

#include "../chart/chart.hpp"
#include "../sys/sys.hpp"

namespace live {

preview::chart chart_of(const chart::document& doc, const std::string& path) {
    std::vector<json::value> channels;
    for (const chart::sound_channel& ch : doc.sound_channels)
        channels.push_back(json::make_object({{"name", ch.name}}));
    json::value root = json::make_object({{"version", json::make_string(doc.version)},
                                          {"info", doc.info},
                                          {"sound_channels", json::make_array(channels)}});
    preview::chart c = chart::read_bmson(json::value_text(root), path);
    c.lines = doc.lines;
    // The converter's tempo changes come in the order of their pulses, as the reader's do.
    for (const chart::bpm_event& e : doc.bpm_events) c.bpm_events.push_back({double(e.y), e.bpm});
    for (std::size_t i = 0; i < doc.sound_channels.size(); ++i) {
        const chart::note_list& notes = doc.sound_channels[i].notes;
        c.channels[i].first = std::uint32_t(c.notes.size());
        c.channels[i].count = std::uint32_t(notes.size());
        for (std::size_t j = 0; j < notes.size(); ++j) {
            const chart::note n = notes[j];
            // As the reader says it of the file.
            auto fail = [&](std::string_view problem) {
                throw sys::failure(path + " の sound_channels[" + std::to_string(i) + "].notes[" +
                                   std::to_string(j) + "].x " + std::string(problem));
            };
            if (n.x < 0) fail("が負の数です（" + std::to_string(n.x) + "）");
            if (n.x > INT32_MAX) fail("が大きすぎます");
            preview::note note;
            note.y = n.y;
            note.l = double(n.l);
            note.lane = std::uint32_t(n.x);
            note.channel = std::uint32_t(i);
            note.c = n.c;
            c.notes.push_back(note);
        }
    }
    return c;
}

} // namespace live
