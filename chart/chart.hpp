// The chart document and the bmson text it is written as.
//
// The document holds notes, tempo records and bar lines as plain records rather than JSON
// values, so that a chart with millions of notes stays small; what comes from the job ("info",
// the sound channels' names) is held as JSON values and written back as it was.
#pragma once

#include "../json/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chart {

struct note {
    double y;
    std::int64_t x;
    bool c;
};

struct bpm_event {
    double bpm;
    std::int64_t y;
};

struct sound_channel {
    json::value name;
    std::vector<note> notes;
};

struct document {
    json::value info; // an object
    std::vector<bpm_event> bpm_events;
    std::vector<double> lines;
    std::vector<sound_channel> sound_channels;
    std::string version;
};

// A document with this info (which must be an object), no records, and one empty sound
// channel per name.
document start(json::value info, std::span<const json::value> names);
// Sets the format version the document is written as ("1.0.0"), once its records are in.
void stamp_version(document& doc);

// The document as bmson text, into the sink and then flushed.
void write_document(json::sink& out, const document& doc);
// The same text handed to `emit` in pieces, in order, on the calling thread: for a large
// document the next pieces are rendered on a second thread while `emit` takes these.
void write_pieces(const document& doc, std::string_view newline, const json::sink::emit_fn& emit);
std::string document_text(const document& doc, std::string_view newline = "\n");

} // namespace chart
