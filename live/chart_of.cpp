// The preview's chart made from the converter's document: the header and the channels' names
// go through the preview's own reader, so that they are checked as they would be in the file;
// the records, the bulk, are copied as they are.
#include "inner.hpp"

#include "../chart/chart.hpp"
#include "../common/failure.hpp"

namespace live {

preview::chart chart_of(const chart::document& doc, const std::string& path) {
    std::vector<json::value> channels;
    for (const chart::sound_channel& ch : doc.sound_channels)
        channels.push_back(json::make_object({{"name", ch.name}}));
    json::value root = json::make_object({{"version", json::make_string(doc.version)},
                                          {"info", doc.info},
                                          {"sound_channels", json::make_array(channels)}});
    preview::chart c = chart::read_bmson(root, path);
    c.lines = doc.lines;
    for (const chart::bpm_event& e : doc.bpm_events) c.bpm_events.push_back({double(e.y), e.bpm});
    std::size_t total = 0;
    for (const chart::sound_channel& ch : doc.sound_channels) total += ch.notes.size();
    c.notes.reserve(total);
    for (std::size_t i = 0; i < doc.sound_channels.size(); ++i) {
        const chart::note_list& notes = doc.sound_channels[i].notes;
        c.channels[i].first = c.notes.size();
        c.channels[i].count = notes.size();
        for (std::size_t j = 0; j < notes.size(); ++j) {
            const chart::note n = notes[j];
            // As the reader says it of the file.
            if (n.x < 0)
                throw common::failure(path + " の sound_channels[" + std::to_string(i) +
                                      "].notes[" + std::to_string(j) + "].x が負の数です（" +
                                      std::to_string(n.x) + "）");
            c.notes.push_back(preview::note{n.x, n.y, 0, n.c, std::uint32_t(i)});
        }
    }
    return c;
}

} // namespace live
